// PLACEHOLDER: the command line.
#include "app/lurvik.h"
int lurvik_main(int, char**) { return 1; }
