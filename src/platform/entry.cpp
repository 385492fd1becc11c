// The host's entry into the program (placeholder until the machine and host land).
#include "platform/entry.h"

int platform_main(int argc, char** argv, int (*program)(int, char**)) { return program(argc, argv); }
