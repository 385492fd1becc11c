// Ctrl-C/Break as the SIGINT signal.
#pragma once

// Installs 'handler' for SIGINT (the DOS Ctrl-C vector 23h). The first signal
// reaches it; a second one ends the process at once, the terminal restored.
void dos_signal_sigint(void (*handler)(int));
