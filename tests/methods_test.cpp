// The output methods' tables: the SSG level table's stated shape and the PWM widths.
#include <gtest/gtest.h>
#include <set>
#include <tuple>
#include "engine/engine.h"

using triple = std::tuple<int, int, int>;

static triple entry(int level) {
    const uint8_t* e = psg_level_table[level];
    return {e[0], e[1], e[2]};
}

TEST(PsgLevelTable, EveryEntryHasChannelsDescendingWithinFourBits) {
    for (int v = 0; v < 256; v++) {
        auto [a, b, c] = entry(v);
        EXPECT_LE(a, 15) << "level " << v;
        EXPECT_GE(a, b) << "level " << v;
        EXPECT_GE(b, c) << "level " << v;
    }
}

TEST(PsgLevelTable, EntriesNeverDecreaseAndHold155DistinctTriples) {
    std::set<triple> distinct;
    for (int v = 0; v < 256; v++) {
        distinct.insert(entry(v));
        if (v > 0) {
            EXPECT_LE(entry(v - 1), entry(v)) << "level " << v;
        }
    }
    EXPECT_EQ(distinct.size(), 155u);
}

TEST(PsgLevelTable, NamedEntries) {
    const struct { int level; triple abc; } cases[] = {
        {0x00, {0, 0, 0}},   {0x06, {6, 2, 0}},    {0x3E, {13, 9, 5}}, {0x80, {15, 12, 8}},
        {0x81, {15, 12, 8}}, {0x82, {15, 12, 8}},  {0x83, {15, 13, 0}}, {0xFE, {15, 15, 14}},
        {0xFF, {15, 15, 15}}, {0x1F, {11, 7, 0}}, {0xA5, {15, 14, 10}}, {0x5F, {15, 8, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(entry(c.level), c.abc) << "level " << c.level;
}

TEST(PwmTable, WidthsAreTheLevelsShareOfTheSamplePeriodRoundedDown) {
    const struct { uint16_t count; int level; uint16_t width; } cases[] = {
        {111, 0, 0},   {111, 1, 0},     {111, 3, 1},     {111, 0x80, 55}, {111, 255, 110},
        {90, 255, 89}, {90, 0x80, 45},  {64673, 255, 64420}, {64673, 1, 252},
        {37, 7, 1},    {0, 255, 0},
    };
    for (const auto& c : cases) {
        pwm_table_fill(c.count);
        EXPECT_EQ(pwm_table[c.level], c.width) << "count " << c.count << " level " << c.level;
    }
    // 65535 x 255 does not fit 16 bits: the product is formed in 32.
    pwm_table_fill(65535);
    EXPECT_EQ(pwm_table[255], 65279);
}
