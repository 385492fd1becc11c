// PLACEHOLDER: PC-9801-86 player.
#include "pcm86/pcm86_player.h"
int play_pcm86(const char*) { return 1; }
