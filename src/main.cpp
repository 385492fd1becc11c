// lurvik: the executable's entry, wiring the host to the program.
#include "app/lurvik.h"
#include "platform/entry.h"
#include "settings/settings.h"

int main(int argc, char** argv) { return platform_main(argc, argv, lurvik_main, &repeat_mode); }
