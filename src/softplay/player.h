// The software player: beeper and SSG playback from far memory.
#pragma once
int play_software(const char* path);
