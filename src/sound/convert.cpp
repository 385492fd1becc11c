// The renderer's samples to what an output stores: the one last rounding.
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

// The same for 16 bits without a call: adding and taking off 1.5 * 2^23
// leaves a float of at most 2^22 rounded to a whole number, to nearest even.
static inline int16_t to_int16(float v) {
    const float magic = 12582912.0f;
    v = v == v ? v : 0.0f;
    v = v < -32768.0f ? -32768.0f : v;
    v = v > 32767.0f ? 32767.0f : v;
    return int16_t((v + magic) - magic);
}

// Eight at a time in generic vector code (GCC/Clang vector extensions): at
// -O2 the compiler makes no vector code of the plain loop. The two halves'
// whole numbers are taken to 16 bits by one shuffle of their low halves.
void sound_to_int16(const float* in, size_t n, int16_t* out) {
    typedef float v4f __attribute__((vector_size(16)));
    typedef int32_t v4i __attribute__((vector_size(16)));
    typedef int16_t v8s __attribute__((vector_size(16)));
    auto rounded4 = [](v4f v) {
        const v4f lo = {-32768.0f, -32768.0f, -32768.0f, -32768.0f}, hi = {32767.0f, 32767.0f, 32767.0f, 32767.0f};
        const v4f magic = {12582912.0f, 12582912.0f, 12582912.0f, 12582912.0f}, zero = {0, 0, 0, 0};
        v = v == v ? v : zero;
        v = v < lo ? lo : v;
        v = v > hi ? hi : v;
        return __builtin_convertvector((v + magic) - magic, v4i);
    };
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        v4f a, b;
        __builtin_memcpy(&a, in + i, sizeof a);
        __builtin_memcpy(&b, in + i + 4, sizeof b);
        v8s r = __builtin_shufflevector(v8s(rounded4(a)), v8s(rounded4(b)), 0, 2, 4, 6, 8, 10, 12, 14);
        __builtin_memcpy(out + i, &r, sizeof r);
    }
    for (; i < n; i++) out[i] = to_int16(in[i]);
}

void sound_to_int24(const float* in, size_t n, int32_t* out) {
    for (size_t i = 0; i < n; i++) out[i] = rounded(in[i] * 256.0f, -8388608.0f, 8388607.0f);
}

void sound_to_float(const float* in, size_t n, float* out) {
    for (size_t i = 0; i < n; i++) out[i] = in[i] * (1.0f / 32768.0f);
}
