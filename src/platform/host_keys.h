// The host keyboard as the PC-98's: while the program's own handler holds
// vector 09h the terminal is raw and each key typed becomes PC-98 make and
// release codes, fed through the 8251 at the current emulated time.
#pragma once

// Hooks the terminal to the machine (vector-9 listener, pump hook). Safe to
// call more than once.
void host_keys_init();
