// Band-limited steps: a level change at an exact time becomes a windowed-sinc
// step in a buffer of sample differences (in the manner of blargg's blip_buf).
//
// The buffer holds first differences; integrating it gives the band-limited
// signal. Each step adds 'taps' differences of the integrated kernel, so the
// passband stays flat and a step of height h adds exactly h to the integral.
//
// The band limit is a fixed frequency: from 44.1 kHz up, the kernel is the
// same in Hz at every rate (its length in samples grows with the rate).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int BLIP_PHASES = 256; // sub-sample positions; 48 kHz / 2,457,600 Hz = 5/256 exactly

typedef float blip_v4 __attribute__((vector_size(16))); // GCC/Clang vector extensions

// Vectors of 4 floats a step adds per round of its loop: rows are whole
// rounds of 3 (12 floats), so that a 44.1 kHz step (32 taps and room for
// the alignment) is 3 rounds with no vector to spare, and the loop's own
// cost stays small beside the adds.
constexpr int BLIP_ROUND = 3;

// A step kernel for one output rate: for each of 4 alignments, BLIP_PHASES + 1
// rows of 'taps' differences, each with the change to the next row (for
// positions between two phases) right after it, so that one address serves
// both. The alignments are the row shifted by 0-3 floats (zeros before), so
// that every step is added with 16-byte aligned loads and stores: steps come
// about a sample apart and overlap, and unaligned overlapping stores would
// stall the loads of the next step.
struct blip_kernel {
    int half = 0;  // half-width in samples
    int taps = 0;  // differences written per step: 2 * half + 2
    int row = 0;   // floats per row: 'taps' and room to start 0-3 floats early, in whole rounds
    size_t vectors = 0;   // row / 4
    size_t shift_stride = 0; // vectors from one alignment's rows to the next's
    std::vector<blip_v4> data; // [shift][phase]: row, then slope (zero in the last phase)
};

// The row of one alignment and phase (its slope, the next row less it, follows it).
inline const float* blip_row(const blip_kernel& k, int shift, int phase) {
    return reinterpret_cast<const float*>(k.data.data() + size_t(shift) * k.shift_stride + size_t(phase) * 2 * k.vectors);
}

// Sets the sizes of the kernel for 'rate' (half, taps, row, vectors,
// shift_stride) and no rows: cheap, for laying out buffers before the
// kernel itself is needed.
void blip_size_kernel(blip_kernel& k, int rate);
// Fills 'k' for output rate 'rate' (Hz): Kaiser-windowed sinc, flat within
// 0.25 dB to 16 kHz and down 78 dB from 22.05 kHz on at 44.1 kHz and above;
// below 44.1 kHz the 44.1 kHz kernel in samples, every frequency scaled by the rate.
void blip_make_kernel(blip_kernel& k, int rate);
// The same with the cut-off and the Kaiser beta given (for measurements); the
// window is as long as blip_make_kernel's at this rate.
void blip_make_kernel(blip_kernel& k, int rate, double cutoff_hz, double beta);

// Adds a step of height 'amp' at position 'index' + 'phase' / BLIP_PHASES +
// 'frac' / (BLIP_PHASES * 2^24) into 'deltas': writes deltas[index - k.half ..
// index - k.half + k.taps - 1], and adds zeros to up to 3 floats before and
// to k.row - k.taps after (which must exist). 0 <= phase < BLIP_PHASES, 0 <= frac < 2^24.
// VECTORS is k.vectors where the caller knows it at compile time (0: read
// at run time): the row's adds are then written out whole, with no loop.
template <size_t VECTORS = 0>
inline void blip_add(const blip_kernel& k, float* deltas, int phase, uint32_t frac, float amp) {
    float* start = deltas - k.half;
    unsigned shift = unsigned(reinterpret_cast<uintptr_t>(start) >> 2) & 3;
    blip_v4* out = reinterpret_cast<blip_v4*>(start - shift);
    const size_t n = VECTORS ? VECTORS : k.vectors; // whole rounds
    const blip_v4* row = k.data.data() + shift * k.shift_stride + unsigned(phase) * 2 * n;
    const blip_v4* end = row + n;
    const blip_v4 a = {amp, amp, amp, amp};
    if constexpr (VECTORS != 0) {
        if (frac == 0) {
#pragma GCC unroll 16
            for (size_t j = 0; j < VECTORS; j++) out[j] += a * row[j];
            return;
        }
        const float af = amp * (float(frac) * (1.0f / 16777216.0f));
        const blip_v4 b = {af, af, af, af};
#pragma GCC unroll 16
        for (size_t j = 0; j < VECTORS; j++) out[j] += a * row[j] + b * row[VECTORS + j];
        return;
    }
    // A position on a phase needs no slope: at 48 kHz every beeper edge is
    // on one, and without this path a 48 kHz /beep run costs 7.5% more.
    if (frac == 0) {
        for (; row != end; row += BLIP_ROUND, out += BLIP_ROUND) {
            out[0] += a * row[0];
            out[1] += a * row[1];
            out[2] += a * row[2];
        }
        return;
    }
    // Between two phases: the row plus 'frac' of its slope, which follows it.
    const float af = amp * (float(frac) * (1.0f / 16777216.0f));
    const blip_v4 b = {af, af, af, af};
    for (; row != end; row += BLIP_ROUND, out += BLIP_ROUND) {
        out[0] += a * row[0] + b * row[n];
        out[1] += a * row[1] + b * row[n + 1];
        out[2] += a * row[2] + b * row[n + 2];
    }
}
