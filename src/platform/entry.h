// The host's entry into the program: environment, arguments, machine, sound.
#pragma once
#include <cstdint>

// Opens closed standard descriptors on /dev/null, installs the ways out
// (host/run_exit.h), runs the host's own command when the first argument
// is one (host/commands.h: then nothing else), reads the environment, builds the emulated machine,
// converts the arguments to code page 932, runs 'program' and finishes every
// output and the terminal. Returns the program's status, 2 when the
// environment does not parse, 3 when an output could not be written.
// 'repeat' points at the program's repeat flag (null: never on), which
// decides whether an unpaced render is bounded by default.
int platform_main(int argc, char** argv, int (*program)(int, char**), const int16_t* repeat = nullptr);
