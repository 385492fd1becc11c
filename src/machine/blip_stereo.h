// Band-limited steps on two channels at once, for the PC-9801-86 board's
// hold: its left and right DACs change together, at every frame, so one step
// adds both channels' heights with the mono kernel's own taps, interleaved
// (left, right, left, right, ...). The mixer adds them (mixer.cpp's
// render_hold), each row interpolated once per position.
#pragma once
#include <cstdint>
#include "machine/blip.h"

constexpr int BLIP_STEREO_ROW = 2 * BLIP_TAPS + 4; // 2 * 32 taps, room to start 2 floats early

struct alignas(16) blip_stereo_phase {
    float row[BLIP_STEREO_ROW];
    float slope[BLIP_STEREO_ROW];
};
// Each phase is there twice: starting at an aligned float and 2 floats early
// (a stereo sample is 2 floats, so a step starts on one or the other).
struct alignas(16) blip_stereo_kernel {
    blip_stereo_phase phases[2][BLIP_PHASES + 1];
};

// The mono kernel's rows, each tap twice.
void blip_make_stereo_kernel(blip_stereo_kernel& s, const blip_kernel& k);
