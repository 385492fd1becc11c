#include "sound/convert.h"
#include <cmath>

// Saturated (never wrapped), then rounded to nearest even (the default
// rounding mode); whole numbers, the board's own samples over a silent path,
// come out as they are. A NaN (never made) comes out as 0.
static inline int32_t rounded(float v, float lo, float hi) {
    if (!(v == v)) return 0;
    v = v < lo ? lo : v > hi ? hi : v;
    return int32_t(std::nearbyint(v));
}

void sound_to_int16(const float* in, size_t n, int16_t* out) {
    for (size_t i = 0; i < n; i++) out[i] = int16_t(rounded(in[i], -32768.0f, 32767.0f));
}

void sound_to_int24(const float* in, size_t n, int32_t* out) {
    for (size_t i = 0; i < n; i++) out[i] = rounded(in[i] * 256.0f, -8388608.0f, 8388607.0f);
}

void sound_to_float(const float* in, size_t n, float* out) {
    for (size_t i = 0; i < n; i++) out[i] = in[i] * (1.0f / 32768.0f);
}
