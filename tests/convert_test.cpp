// The one rounding of the mixer's samples: 16 bits saturated and rounded to
// nearest even, as the mixer's own rounding always was, in the vector part
// and the tail alike; 24 bits and floats as their outputs take them.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>
#include "sound/convert.h"

namespace {

// What the samples were before the mixer handed out floats: saturated,
// then rounded to nearest even.
int16_t reference16(float v) {
    if (std::isnan(v)) return 0;
    return int16_t(std::nearbyint(std::fmin(std::fmax(v, -32768.0f), 32767.0f)));
}

TEST(Convert, SixteenBitsSaturateAndRoundToNearestEven) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> table = {0.0f,     -0.0f,    0.5f,      1.5f,      2.5f,     -0.5f,     -1.5f,
                                      -2.5f,    0.49999997f, 1.0000001f, 32766.5f, 32767.0f, 32767.4f, 32767.5f,
                                      32768.0f, 40000.0f, 1e30f,     inf,       -32767.5f, -32768.0f, -32768.5f,
                                      -32769.0f, -1e30f,  -inf,      std::nanf(""), 12345.5f, -12344.5f};
    // Every case in each of the positions of the vector part and in the tail.
    for (size_t shift = 0; shift < 4; shift++) {
        std::vector<float> in(shift, 7.25f);
        in.insert(in.end(), table.begin(), table.end());
        std::vector<int16_t> out(in.size());
        sound_to_int16(in.data(), in.size(), out.data());
        for (size_t i = 0; i < in.size(); i++) ASSERT_EQ(out[i], reference16(in[i])) << in[i] << " at " << i;
    }
    // And a sweep across the whole range in steps of a quarter.
    std::vector<float> sweep;
    for (float v = -33000.0f; v <= 33000.0f; v += 0.25f) sweep.push_back(v);
    std::vector<int16_t> out(sweep.size());
    sound_to_int16(sweep.data(), sweep.size(), out.data());
    for (size_t i = 0; i < sweep.size(); i++) ASSERT_EQ(out[i], reference16(sweep[i])) << sweep[i];
}

TEST(Convert, TwentyFourBitsAndFloatsKeepTheFraction) {
    const float in[] = {0.5f, -1.25f, 32767.0f, 40000.0f, -32768.0f, -40000.0f};
    int32_t i24[6];
    float f[6];
    sound_to_int24(in, 6, i24);
    sound_to_float(in, 6, f);
    const int32_t want24[] = {128, -320, 32767 * 256, 8388607, -8388608, -8388608};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(i24[i], want24[i]) << in[i];
        EXPECT_EQ(f[i], in[i] / 32768.0f) << in[i]; // unsaturated
    }
}

} // namespace
