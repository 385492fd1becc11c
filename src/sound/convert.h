// The renderer's samples to what an output stores: the one last rounding.
//
// The mixer hands out float samples in 16-bit units (full scale 32767), not
// yet rounded; each output takes them in its own sample type.
#pragma once
#include <cstddef>
#include <cstdint>

enum sample_type : unsigned char {
    SAMPLE_16,  // 16-bit integers: saturated, rounded to nearest even
    SAMPLE_24,  // 24-bit integers (in the low three bytes of an int32): 256 times the 16-bit value, saturated
    SAMPLE_32F, // 32-bit floats, 16-bit full scale at 1.0 (value / 32768), unsaturated
};

// 'n' samples (not frames) of 'in' to 'out', an int16_t, int32_t or float array.
void sound_to_int16(const float* in, size_t n, int16_t* out);
void sound_to_int24(const float* in, size_t n, int32_t* out);
void sound_to_float(const float* in, size_t n, float* out);
