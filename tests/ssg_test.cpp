// The SSG of the FM chip: register read-back, the level log, chips at their base ports.
#include <gtest/gtest.h>
#include "machine/machine.h"
#include "platform/ports.h"
#include "support/machine_fixture.h"

namespace {

void ssg_write(uint16_t base, uint8_t reg, uint8_t value) {
    outp(base, reg);
    outp(uint16_t(base + 2), value);
}
uint8_t ssg_read(uint16_t base, uint8_t reg) {
    outp(base, reg);
    return inp(uint16_t(base + 2));
}

struct Ssg : MachineTest {};

// Registers read back as written, within the AY-3-8910's register widths.
TEST_F(Ssg, RegistersReadBack) {
    struct rb {
        uint8_t reg, written, read;
    };
    const rb cases[] = {{0, 0xFF, 0xFF}, {1, 0xFF, 0x0F}, {6, 0xFF, 0x1F}, {7, 0xBF, 0xBF},
                        {7, 0x3F, 0x3F}, {8, 0xFF, 0x1F}, {10, 0x0C, 0x0C}, {13, 0xFF, 0x0F}};
    for (const rb& c : cases) {
        ssg_write(0x188, c.reg, c.written);
        EXPECT_EQ(ssg_read(0x188, c.reg), c.read) << "register " << int(c.reg);
    }
}

TEST_F(Ssg, ChipAnswersOnlyAtItsBase) {
    struct base_case {
        const char* items;
        uint16_t base;
        bool present[3]; // 0x188, 0x288, 0x88
    };
    const base_case cases[] = {
        {"fm=0x188", 0x188, {true, false, false}},
        {"fm=0x288", 0x288, {false, true, false}},
        {"fm=0x88", 0x88, {false, false, true}},
        {"fm=off", 0, {false, false, false}},
    };
    const uint16_t bases[3] = {0x188, 0x288, 0x88};
    for (const base_case& c : cases) {
        boot(c.items);
        for (int i = 0; i < 3; i++) {
            ssg_write(bases[i], 7, 0xBF);
            EXPECT_EQ(ssg_read(bases[i], 7) == 0xBF, c.present[i]) << c.items << " at " << bases[i];
        }
    }
}

// With tone and noise off a channel's level is its register; the log gets a
// change at the write's time, once per change.
TEST_F(Ssg, LevelsAreLoggedWhenToneAndNoiseAreOff) {
    ssg_write(0x188, 8, 12); // tone and noise still on (register 7 = 0): silent
    EXPECT_TRUE(machine_sound_log().ssg.empty());
    machine_time t = machine_now();
    ssg_write(0x188, 7, 0xBF); // the level of A shows now
    ssg_write(0x188, 9, 5);
    ssg_write(0x188, 9, 5);    // no change
    ssg_write(0x188, 10, 0x1F); // envelope mode: not modelled, silent
    const std::vector<ssg_change>& log = machine_sound_log().ssg;
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].channel, 0);
    EXPECT_EQ(log[0].level, 12);
    EXPECT_EQ(log[0].time, t + machine_io_ticks()); // the data write, after the select
    EXPECT_EQ(log[1].channel, 1);
    EXPECT_EQ(log[1].level, 5);
    ssg_write(0x188, 7, 0xBE); // tone A on: A is silent
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].channel, 0);
    EXPECT_EQ(log[2].level, 0);
}

// A level written after register 7 shows only while that channel's tone and
// noise are both off (bits ch and ch + 3 set); the other channels' bits do not matter.
TEST_F(Ssg, LevelWrittenAfterTheMixerFollowsItsChannelsBits) {
    struct mixer_case {
        uint8_t mixer;
        uint8_t heard[3]; // the level logged for A, B, C after writing 9, 10, 11
    };
    const mixer_case cases[] = {
        {0x3F, {9, 10, 11}}, // all off
        {0x37, {0, 10, 11}}, // noise A on
        {0x3E, {0, 10, 11}}, // tone A on
        {0x2F, {9, 0, 11}},  // noise B on
        {0x1B, {9, 10, 0}},  // tone C and noise C on
        {0x00, {0, 0, 0}},   // all on
    };
    for (const mixer_case& c : cases) {
        boot("fm=0x188");
        ssg_write(0x188, 7, c.mixer);
        for (int ch = 0; ch < 3; ch++) ssg_write(0x188, uint8_t(8 + ch), uint8_t(9 + ch));
        uint8_t last[3] = {0, 0, 0};
        for (const ssg_change& e : machine_sound_log().ssg) last[e.channel] = e.level;
        for (int ch = 0; ch < 3; ch++)
            EXPECT_EQ(last[ch], c.heard[ch]) << "mixer " << std::hex << int(c.mixer) << " channel " << ch;
    }
}

TEST_F(Ssg, ForcedReadbackMakesTheProbeFail) {
    machine_ssg_force_readback(0x188, 0x3F);
    EXPECT_EQ(ssg_read(0x188, 7), 0x3F);
    machine_ssg_force_readback(0x188, -1);
    ssg_write(0x188, 7, 0xBF);
    EXPECT_EQ(ssg_read(0x188, 7), 0xBF);
}

} // namespace
