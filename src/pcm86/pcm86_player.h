// The PC-9801-86 streaming player.
#pragma once
int play_pcm86(const char* path);
