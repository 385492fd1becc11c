// Band-limited steps: a level change at an exact time becomes a windowed-sinc
// step in a buffer of sample differences (in the manner of blargg's blip_buf).
//
// The buffer holds first differences; integrating it gives the band-limited
// signal. Each step adds BLIP_TAPS differences of the integrated kernel, so the
// passband stays flat and a step of height h adds exactly h to the integral.
#pragma once
#include <cstdint>

constexpr int BLIP_PHASES = 256; // sub-sample positions; 48 kHz / 2,457,600 Hz = 5/256 exactly
constexpr int BLIP_HALF = 15;    // kernel half-width in samples
constexpr int BLIP_TAPS = 2 * BLIP_HALF + 2; // differences written per step

constexpr int BLIP_ROW = BLIP_TAPS + 4; // a row with room to start 0-3 floats early

// A step kernel for one output rate: BLIP_PHASES + 1 rows of BLIP_TAPS
// differences, each with the change to the next row (for positions between
// two phases) next to it, so that one address serves both. Each row is there
// four times, shifted by 0-3 floats (zeros before), so that every step is
// added with 16-byte aligned loads and stores: steps come about a sample
// apart and overlap, and unaligned overlapping stores would stall the loads
// of the next step.
struct alignas(16) blip_phase {
    float row[BLIP_ROW];
    float slope[BLIP_ROW]; // zero in the last phase
};
struct alignas(16) blip_kernel {
    blip_phase phases[4][BLIP_PHASES + 1];
    double cutoff_hz; // where the kernel's response is down 6 dB
};

// Fills 'k' for output rate 'rate' (Hz): Kaiser-windowed sinc, cut-off a little
// below 20 kHz (lower for rates under 46 kHz, to stay clear of Nyquist).
void blip_make_kernel(blip_kernel& k, int rate);
// The same with the cut-off and the Kaiser beta given (for measurements).
void blip_make_kernel(blip_kernel& k, int rate, double cutoff_hz, double beta);

// Adds a step of height 'amp' at position 'index' + 'phase' / BLIP_PHASES +
// 'frac' / (BLIP_PHASES * 2^24) into 'deltas': writes deltas[index - BLIP_HALF ..
// index - BLIP_HALF + BLIP_TAPS - 1], and adds zeros to up to 3 floats before
// and 4 after (which must exist). 0 <= phase < BLIP_PHASES, 0 <= frac < 2^24.
inline void blip_add(const blip_kernel& k, float* deltas, int phase, uint32_t frac, float amp) {
    typedef float v4 __attribute__((vector_size(16))); // GCC/Clang vector extensions
    float* start = deltas - BLIP_HALF;
    int shift = int((reinterpret_cast<uintptr_t>(start) >> 2) & 3);
    v4* out = reinterpret_cast<v4*>(start - shift);
    const blip_phase& ph = k.phases[shift][phase];
    const v4* row = reinterpret_cast<const v4*>(ph.row);
    const v4 a = {amp, amp, amp, amp};
    // The empty asm statements keep each path's reads of 'out' inside its
    // own adds (as memory operands): loaded ahead of the branch they would
    // be a load more per vector and tie up nine registers.
    if (frac == 0) {
        asm("" : "+r"(out));
#pragma GCC unroll 9
        for (int j = 0; j < BLIP_ROW / 4; j++) out[j] += a * row[j];
        return;
    }
    asm("" : "+r"(out));
    const v4* slope = reinterpret_cast<const v4*>(ph.slope);
    const float af = amp * (float(frac) * (1.0f / 16777216.0f));
    const v4 b = {af, af, af, af};
#pragma GCC unroll 9
    for (int j = 0; j < BLIP_ROW / 4; j++) out[j] += a * row[j] + b * slope[j];
}
