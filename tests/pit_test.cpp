// The 8253's output timing in modes 0 and 3, on both input clocks, seen on the beeper line and IRQ 0.
#include <gtest/gtest.h>
#include <vector>
#include "machine/machine.h"
#include "platform/ports.h"
#include "support/machine_fixture.h"

namespace {

struct clock_case {
    const char* items;
    machine_time clock; // ticks per input clock
};
const clock_case CLOCKS[] = {
    {"bios0501=0x00", TICKS_PER_PIT_CLOCK_5MHZ},
    {"bios0501=0x80", TICKS_PER_PIT_CLOCK_8MHZ},
};

// The first input clock after a write at 't': where the datasheet loads the count.
machine_time load_clock(machine_time t, machine_time T) { return (t / T + 1) * T; }

// Writes a two-byte count to counter 1 and returns the time of its high byte.
machine_time write_count1(uint32_t n) {
    outp(0x73, uint8_t(n));
    machine_time t = machine_now();
    outp(0x73, uint8_t(n >> 8));
    return t;
}

std::vector<beeper_edge> edges() { return machine_sound_log().beeper; }

struct Pit : MachineTest {};

TEST_F(Pit, ClockFollowsBiosByteBit7) {
    for (const clock_case& c : CLOCKS) {
        boot(c.items);
        EXPECT_EQ(machine_pit_ticks(), c.clock) << c.items;
        EXPECT_EQ(machine_io_ticks(), 2 * c.clock) << c.items;
    }
}

// Mode 0: OUT goes high N clocks after the load, N + 1 after the count is written.
TEST_F(Pit, Mode0OutputGoesHighAfterTheCount) {
    const uint32_t counts[] = {1, 2, 3, 111, 1229, 65535, 0};
    for (const clock_case& c : CLOCKS) {
        for (uint32_t n : counts) {
            boot(c.items);
            outp(0x77, 0x70);
            outp(0x37, 0x06);
            machine_time t = write_count1(n);
            uint32_t clocks = n == 0 ? 65536 : n;
            machine_time high = load_clock(t, c.clock) + clocks * c.clock;
            machine_run_until(high + 100 * c.clock);
            std::vector<beeper_edge> e = edges();
            ASSERT_EQ(e.size(), 1u) << c.items << " count " << n;
            EXPECT_EQ(e[0].time, high) << c.items << " count " << n;
            EXPECT_EQ(e[0].level, 1);
        }
    }
}

// Two-byte mode 0: the low byte stops the count and drives OUT low; the high
// byte loads the new count.
TEST_F(Pit, Mode0LowByteStopsAndHighByteReloads) {
    for (const clock_case& c : CLOCKS) {
        boot(c.items);
        outp(0x77, 0x70);
        outp(0x37, 0x06);
        machine_time t = write_count1(100);
        machine_time first_load = load_clock(t, c.clock);
        machine_run_until(first_load + 50 * c.clock);
        outp(0x73, 16); // low byte: the counter stops
        machine_run_until(first_load + 1000 * c.clock);
        EXPECT_TRUE(edges().empty()) << c.items << ": OUT rose while the count was stopped";
        machine_time t2 = machine_now();
        outp(0x73, 0);
        machine_run_until(t2 + 1000 * c.clock);
        std::vector<beeper_edge> e = edges();
        ASSERT_EQ(e.size(), 1u) << c.items;
        EXPECT_EQ(e[0].time, load_clock(t2, c.clock) + 16 * c.clock);
    }
}

// After the count ran out, a new count drives OUT low at its first byte.
TEST_F(Pit, Mode0NewCountAfterExpiryDrivesOutLow) {
    const clock_case& c = CLOCKS[0];
    outp(0x77, 0x70);
    outp(0x37, 0x06);
    write_count1(10);
    machine_run_until(machine_now() + 100 * c.clock);
    machine_time low = machine_now();
    machine_time t = write_count1(20);
    machine_run_until(machine_now() + 100 * c.clock);
    std::vector<beeper_edge> e = edges();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[1].time, low);
    EXPECT_EQ(e[1].level, 0);
    EXPECT_EQ(e[2].time, load_clock(t, c.clock) + 20 * c.clock);
    EXPECT_EQ(e[2].level, 1);
}

// The same with one-byte counts, with no look at the line between: the
// rise that came true, the fall at the new count, and its rise.
TEST_F(Pit, Mode0OneByteCountAfterExpiryDrivesOutLow) {
    struct one_byte_case {
        uint8_t control; // counter 1, mode 0
        uint8_t first, second;
        uint32_t first_clocks, second_clocks;
    };
    const one_byte_case cases[] = {
        {0x50, 10, 20, 10, 20},         // LSB only
        {0x60, 1, 2, 0x100, 0x200},     // MSB only
    };
    const machine_time T = CLOCKS[0].clock;
    for (const one_byte_case& k : cases) {
        boot();
        outp(0x77, k.control);
        outp(0x37, 0x06);
        machine_time t1 = machine_now();
        outp(0x73, k.first);
        machine_time rise1 = load_clock(t1, T) + k.first_clocks * T;
        machine_run_until(rise1 + 100 * T);
        machine_time t2 = machine_now();
        outp(0x73, k.second);
        machine_run_until(load_clock(t2, T) + k.second_clocks * T + 100 * T);
        std::vector<beeper_edge> e = edges();
        ASSERT_EQ(e.size(), 3u) << int(k.control);
        EXPECT_EQ(e[0].time, rise1);
        EXPECT_EQ(e[0].level, 1);
        EXPECT_EQ(e[1].time, t2);
        EXPECT_EQ(e[1].level, 0);
        EXPECT_EQ(e[2].time, load_clock(t2, T) + k.second_clocks * T);
        EXPECT_EQ(e[2].level, 1);
    }
}

// Mode 3: high for ceil(N/2) clocks, low for floor(N/2), from the load.
TEST_F(Pit, Mode3SquareWaveHalves) {
    const uint32_t counts[] = {2, 3, 5, 998, 1229, 0};
    for (const clock_case& c : CLOCKS) {
        for (uint32_t n : counts) {
            boot(c.items);
            outp(0x37, 0x06); // counter 1 runs its start-up tone: the line follows it
            outp(0x77, 0x76);
            machine_time t = write_count1(n);
            machine_sound_log().beeper.clear();
            uint64_t clocks = n == 0 ? 65536 : n, high = (clocks + 1) / 2;
            machine_time load = load_clock(t, c.clock);
            machine_run_until(load + 2 * clocks * c.clock);
            std::vector<beeper_edge> e = edges();
            ASSERT_EQ(e.size(), 4u) << c.items << " count " << n;
            const machine_time want[4] = {load + high * c.clock, load + clocks * c.clock,
                                          load + (clocks + high) * c.clock, load + 2 * clocks * c.clock};
            for (int i = 0; i < 4; i++) {
                EXPECT_EQ(e[size_t(i)].time, want[i]) << c.items << " count " << n << " edge " << i;
                EXPECT_EQ(e[size_t(i)].level, i % 2 ? 1 : 0);
            }
        }
    }
}

// The other counting modes and BCD, from the datasheet's timing diagrams:
// edges in clocks after the load.
TEST_F(Pit, Mode2Mode4AndBcdEdges) {
    struct mode_case {
        uint8_t control;  // counter 1, LSB then MSB
        uint16_t count;
        std::vector<uint64_t> falls_rises; // alternating, starting with a fall
    };
    const mode_case cases[] = {
        {0x74, 10, {9, 10, 19, 20, 29, 30}},  // mode 2: low for the last clock of each period
        {0x78, 10, {10, 11}},                 // mode 4: one low clock once the count ran out
        {0x77, 0x1000, {500, 1000, 1500, 2000}}, // mode 3, BCD 1000
        {0x75, 0x0000, {9999, 10000}},        // mode 2, BCD 0 = 10000
    };
    machine_time T = CLOCKS[0].clock;
    for (const mode_case& c : cases) {
        boot();
        outp(0x37, 0x06);
        outp(0x77, c.control);
        machine_time load = load_clock(write_count1(c.count), T);
        machine_sound_log().beeper.clear();
        machine_run_until(load + (c.falls_rises.back() + 1) * T);
        std::vector<beeper_edge> e = edges();
        ASSERT_GE(e.size(), c.falls_rises.size()) << int(c.control);
        for (size_t i = 0; i < c.falls_rises.size(); i++) {
            EXPECT_EQ(e[i].time, load + c.falls_rises[i] * T) << int(c.control) << " edge " << i;
            EXPECT_EQ(e[i].level, i % 2) << int(c.control) << " edge " << i;
        }
        if (c.control == 0x78) {
            EXPECT_EQ(e.size(), 2u);
        }
    }
}

// A count written while mode 3 runs is taken at the end of the current half.
TEST_F(Pit, Mode3NewCountTakesEffectAtTheHalfCycle) {
    machine_time T = CLOCKS[0].clock;
    outp(0x37, 0x06);
    outp(0x77, 0x76);
    machine_time load = load_clock(write_count1(100), T);
    machine_run_until(load + 10 * T);
    write_count1(40);
    machine_sound_log().beeper.clear();
    machine_run_until(load + 200 * T);
    std::vector<beeper_edge> e = edges();
    ASSERT_GE(e.size(), 3u);
    EXPECT_EQ(e[0].time, load + 50 * T); // the old high half ends as it would have
    EXPECT_EQ(e[1].time, load + 70 * T); // then a low half of the new count
    EXPECT_EQ(e[2].time, load + 90 * T); // and its high half
}

// The port 0x37 gate: the line is counter 1's OUT only while bit 3 is clear.
TEST_F(Pit, BeeperGateSilencesTheLine) {
    machine_time T = CLOCKS[0].clock;
    outp(0x77, 0x76);
    machine_time load = load_clock(write_count1(8), T);
    machine_run_until(load + 100 * T);
    EXPECT_TRUE(edges().empty());
    EXPECT_EQ(machine_beeper_line(), 0);
    outp(0x37, 0x06);
    machine_run_until(load + 160 * T);
    outp(0x37, 0x07);
    machine_run_until(load + 300 * T);
    std::vector<beeper_edge> e = edges();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back().level, 0);
    for (size_t i = 1; i < e.size(); i++) EXPECT_NE(e[i].level, e[i - 1].level);
    EXPECT_LT(e.back().time, load + 170 * T);
}

std::vector<machine_time> ticks;
void count_tick() {
    ticks.push_back(machine_now());
    outp(0x00, 0x20);
}

// Counter 0's rising edges raise IRQ 0: once per N clocks, the first at load + N.
TEST_F(Pit, Counter0RaisesIrq0AtEachRisingEdge) {
    for (const clock_case& c : CLOCKS) {
        boot(c.items);
        ticks.clear();
        dos_setvect(0x08, count_tick);
        outp(0x77, 0x36);
        outp(0x71, 111);
        machine_time t = machine_now();
        outp(0x71, 0);
        machine_time load = load_clock(t, c.clock);
        machine_run_until(load + 1000 * 111 * c.clock);
        ASSERT_EQ(ticks.size(), 1000u) << c.items;
        for (size_t k = 0; k < ticks.size(); k++) ASSERT_EQ(ticks[k], load + (k + 1) * 111 * c.clock) << k;
    }
}

TEST_F(Pit, AliasPortsReachTheSameCounters) {
    machine_time T = CLOCKS[0].clock;
    outp(0x3FDF, 0x70); // counter 1, mode 0
    outp(0x37, 0x06);
    outp(0x3FDB, 5);
    machine_time t = machine_now();
    outp(0x3FDB, 0);
    machine_run_until(t + 100 * T);
    ASSERT_EQ(edges().size(), 1u);
    EXPECT_EQ(edges()[0].time, load_clock(t, T) + 5 * T);
    EXPECT_EQ(machine_pit_mode(1), 0);
    EXPECT_EQ(machine_pit_count(1), 5u);
}

TEST_F(Pit, LatchedCountReadsBack) {
    machine_time T = CLOCKS[0].clock;
    outp(0x77, 0x30); // counter 0, mode 0
    outp(0x71, 0x00);
    machine_time t = machine_now();
    outp(0x71, 0x10); // 0x1000
    machine_run_until(load_clock(t, T) + 0x100 * T);
    outp(0x77, 0x00); // latch counter 0
    uint8_t low = inp(0x71), high = inp(0x71);
    EXPECT_EQ(high << 8 | low, 0x1000 - 0x100);
}

} // namespace
