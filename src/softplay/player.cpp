// PLACEHOLDER: software player.
#include "softplay/player.h"
int play_software(const char*) { return 1; }
