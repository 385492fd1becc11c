// Band-limited steps on two channels at once, for the PC-9801-86 board's
// hold: its left and right DACs change together, at every frame, so one step
// adds both channels' heights with the mono kernel's own taps, interleaved
// (left, right, left, right, ...).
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

// As blip_add for interleaved pairs: 'deltas' points at the left float of
// the step's sample; writes the pairs of samples index - BLIP_HALF ..
// index - BLIP_HALF + BLIP_TAPS - 1, and adds zeros to the 2 floats before and
// after (which must exist).
inline void blip_add_stereo(const blip_stereo_kernel& k, float* deltas, int phase, float frac, float left,
                            float right) {
    typedef float v4 __attribute__((vector_size(16))); // GCC/Clang vector extensions
    float* start = deltas - 2 * BLIP_HALF;
    int shift = int((reinterpret_cast<uintptr_t>(start) >> 3) & 1); // 0 or 2 floats past alignment
    v4* out = reinterpret_cast<v4*>(start - 2 * shift);
    const blip_stereo_phase& ph = k.phases[shift][phase];
    const v4* row = reinterpret_cast<const v4*>(ph.row);
    const v4 a = {left, right, left, right};
    if (frac == 0.0f) {
#pragma GCC unroll 17
        for (int j = 0; j < BLIP_STEREO_ROW / 4; j++) out[j] += a * row[j];
        return;
    }
    const v4* slope = reinterpret_cast<const v4*>(ph.slope);
    const v4 b = a * frac;
#pragma GCC unroll 17
    for (int j = 0; j < BLIP_STEREO_ROW / 4; j++) out[j] += a * row[j] + b * slope[j];
}
