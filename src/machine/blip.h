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

// A step kernel for one output rate: BLIP_PHASES + 1 rows of BLIP_TAPS
// differences, and the change from each row to the next (for positions
// between two phases).
struct blip_kernel {
    float rows[BLIP_PHASES + 1][BLIP_TAPS];
    float slope[BLIP_PHASES][BLIP_TAPS];
    double cutoff_hz; // where the kernel's response is down 6 dB
};

// Fills 'k' for output rate 'rate' (Hz): Kaiser-windowed sinc, cut-off a little
// below 20 kHz (lower for rates under 46 kHz, to stay clear of Nyquist).
void blip_make_kernel(blip_kernel& k, int rate);
// The same with the cut-off and the Kaiser beta given (for measurements).
void blip_make_kernel(blip_kernel& k, int rate, double cutoff_hz, double beta);

// Adds a step of height 'amp' at position 'index' + 'phase' / BLIP_PHASES +
// 'frac' / BLIP_PHASES into 'deltas': writes deltas[index - BLIP_HALF ..
// index - BLIP_HALF + BLIP_TAPS - 1]. 0 <= phase < BLIP_PHASES, 0 <= frac < 1.
inline void blip_add(const blip_kernel& k, float* deltas, int phase, float frac, float amp) {
    // Four lanes at a time (GCC/Clang vector extensions; memcpy keeps the
    // loads and stores free of alignment and aliasing assumptions).
    typedef float v4 __attribute__((vector_size(16)));
    static_assert(BLIP_TAPS % 4 == 0);
    float* out = deltas - BLIP_HALF;
    const float* row = k.rows[phase];
    const float* slope = k.slope[phase];
    const v4 a = {amp, amp, amp, amp};
    const float af = amp * frac;
    const v4 b = {af, af, af, af};
    for (int j = 0; j < BLIP_TAPS; j += 4) {
        v4 o, r;
        __builtin_memcpy(&o, out + j, 16);
        __builtin_memcpy(&r, row + j, 16);
        o += a * r;
        if (frac != 0.0f) {
            v4 d;
            __builtin_memcpy(&d, slope + j, 16);
            o += b * d;
        }
        __builtin_memcpy(out + j, &o, 16);
    }
}
