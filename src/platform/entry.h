// The host's entry into the program: environment, arguments, machine, sound.
#pragma once

// Reads the environment, builds the emulated machine, converts the arguments
// to code page 932, runs 'program' and finishes the sound and the terminal.
// Returns the program's status, or 2 when the environment does not parse.
int platform_main(int argc, char** argv, int (*program)(int, char**));
