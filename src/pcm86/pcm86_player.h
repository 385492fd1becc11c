// The PC-9801-86 streaming player.
#pragma once
#include <cstdint>

// The per-file routine for the -86 board: streams the file's samples into the
// board's FIFO by polling. 0 when the walk came to its end (status line
// printed), 1 after a reported error (the walk's, or a rate the board lacks).
int play_pcm86(const char* path);

// The board's rate index (0..7) for a file's SamplesPerSec, or -1 when the
// board cannot play it. The file rate must match a table row in all 32 bits.
int pcm86_rate_index(uint32_t samples_per_sec);
