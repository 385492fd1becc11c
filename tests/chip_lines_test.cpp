// The chips alone, each on its own output lines: the 8253's OUT lines as
// watched, the 8259's INT, the 8251's RxRDY, with no other device attached.
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
#include "machine/keyboard.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/scheduler.h"

namespace {

using change = std::pair<machine_time, bool>;
std::vector<change> seen[3];

template <int N> void record_out(machine_time t, bool level) { seen[N].push_back({t, level}); }
template <int N> void pit_slot(machine_time t) { pit_event(N, t); }
void no_event(machine_time) {}

constexpr machine_time T = TICKS_PER_PIT_CLOCK_5MHZ;

// The scheduler alone, its slots on the 8253 (and the keyboard's).
void reset_clock() {
    const event_handler events[EV_COUNT] = {pit_slot<0>, pit_slot<1>, pit_slot<2>, no_event, keyboard_event, no_event};
    scheduler_reset(T, 2 * T, events);
}

// An idle processor: every event up to 't' runs at its time.
void run_until(machine_time t) {
    while (clock_now < t) {
        clock_now = clock_attention < t ? clock_attention : t;
        machine_service();
    }
}

// Counter 2 in mode 3 with a count of 10: high for 5 clocks, low for 5. Its
// listener is told of the edges it watches, as they happen; OUT itself is
// the same whatever is watched.
TEST(ChipLines, PitTellsItsListenerTheEdgesItWatches) {
    for (pit_watch w : {PIT_WATCH_NONE, PIT_WATCH_RISING, PIT_WATCH_BOTH}) {
        for (auto& s : seen) s.clear();
        reset_clock();
        pit_reset(0, {{record_out<0>, record_out<1>, record_out<2>}}, {PIT_WATCH_NONE, PIT_WATCH_NONE, w});
        pit_write_control(0xB6); // counter 2, LSB then MSB, mode 3
        pit_write_count(2, 10);
        pit_write_count(2, 0);
        machine_time load = (clock_now / T + 1) * T;
        run_until(load + 100 * T);
        std::vector<change> want;
        for (machine_time k = 0; k < 10; k++) {
            if (w == PIT_WATCH_BOTH) want.push_back({load + (10 * k + 5) * T, false});
            if (w != PIT_WATCH_NONE) want.push_back({load + (10 * k + 10) * T, true});
        }
        EXPECT_EQ(seen[2], want) << "watch " << int(w);
        EXPECT_TRUE(seen[0].empty() && seen[1].empty()) << "watch " << int(w);
        for (machine_time k = 0; k < 100; k++)
            ASSERT_EQ(pit_out(2, load + k * T), k % 10 < 5) << "watch " << int(w) << ", clock " << k;
        if (w == PIT_WATCH_NONE) {
            EXPECT_EQ(scheduled(EV_PIT2), NEVER) << "nothing to tell, nothing scheduled";
        }
    }
}

// Watching starts at once: the next edge after the change is told.
TEST(ChipLines, PitWatchTakenUpMidWay) {
    for (auto& s : seen) s.clear();
    reset_clock();
    pit_reset(0, {{record_out<0>, record_out<1>, record_out<2>}}, {PIT_WATCH_NONE, PIT_WATCH_NONE, PIT_WATCH_NONE});
    pit_write_control(0xB6);
    pit_write_count(2, 10);
    pit_write_count(2, 0);
    machine_time load = (clock_now / T + 1) * T;
    run_until(load + 33 * T);
    pit_set_watch(2, PIT_WATCH_BOTH);
    run_until(load + 41 * T);
    EXPECT_EQ(seen[2], (std::vector<change>{{load + 35 * T, false}, {load + 40 * T, true}}));
}

std::vector<machine_time> promises;
void record_promise(machine_time t) { promises.push_back(t); }

// Mode 0's rise to a listener that takes promises: told at the load, taken
// back (NEVER) by a write or an end of watching before it, and never an
// event; OUT reads the same as without the promise.
TEST(ChipLines, PitPromisesModeZerosRise) {
    for (auto& s : seen) s.clear();
    promises.clear();
    reset_clock();
    pit_reset(0, {{record_out<0>, record_out<1>, record_out<2>}, {nullptr, nullptr, record_promise}},
              {PIT_WATCH_NONE, PIT_WATCH_NONE, PIT_WATCH_BOTH});
    pit_write_control(0xB0); // counter 2, LSB then MSB, mode 0: OUT low
    pit_write_count(2, 20);
    pit_write_count(2, 0);
    machine_time rise = (clock_now / T + 1) * T + 20 * T;
    EXPECT_EQ(promises, std::vector<machine_time>{rise});
    EXPECT_EQ(scheduled(EV_PIT2), NEVER);
    EXPECT_FALSE(pit_out(2, rise - 1));
    EXPECT_TRUE(pit_out(2, rise));
    // Written again half-way: the promise is taken back, a new one made.
    run_until(rise - 10 * T);
    pit_write_count(2, 5);
    EXPECT_EQ(promises.back(), NEVER);
    pit_write_count(2, 0);
    machine_time second = (clock_now / T + 1) * T + 5 * T;
    EXPECT_EQ(promises.back(), second);
    // Past the rise, a write takes nothing back: the promise came true.
    run_until(second + 3 * T);
    size_t made = promises.size();
    pit_write_control(0xB0);
    EXPECT_EQ(promises.size(), made);
    // Watching ends before the rise: taken back.
    pit_write_count(2, 50);
    pit_write_count(2, 0);
    pit_set_watch(2, PIT_WATCH_NONE);
    EXPECT_EQ(promises.back(), NEVER);
    // The falling edges still come as they happen; no rise came as an event.
    for (const change& c : seen[2]) EXPECT_FALSE(c.second) << c.first;
}

std::vector<bool> int_levels;
void record_int(bool level) { int_levels.push_back(level); }

// INT is high exactly while INTA would take a request: raised by an unmasked
// request, low again once it is in service, held low for a lower request
// while a higher one is in service, high for it after the end of interrupt.
TEST(ChipLines, PicIntFollowsWhatIntaWouldTake) {
    int_levels.clear();
    pic_reset({record_int});
    pic_write(1, 0xFC); // IRQ 0 and 1 open
    pic_raise(0);
    EXPECT_EQ(int_levels, std::vector<bool>{true});
    EXPECT_EQ(pic_acknowledge(), 0x08);
    pic_raise(1);
    EXPECT_EQ(int_levels, (std::vector<bool>{true, false}));
    pic_end_of_interrupt();
    EXPECT_EQ(int_levels, (std::vector<bool>{true, false, true}));
    pic_write(1, 0xFE); // IRQ 1 masked: nothing to take
    EXPECT_EQ(int_levels, (std::vector<bool>{true, false, true, false}));
    pic_write(1, 0xFC);
    EXPECT_EQ(pic_acknowledge(), 0x09);
    EXPECT_EQ(int_levels, (std::vector<bool>{true, false, true, false, true, false}));
    EXPECT_EQ(pic_acknowledge(), -1);
}

// A request raises INT only when INTA would take it: unmasked, and higher in
// priority (a lower IRQ) than the one in service; an equal or lower one waits.
TEST(ChipLines, PicRequestRaisesIntOnlyWhenItWouldBeTaken) {
    for (int in_service = -1; in_service < 8; in_service++) {
        for (int irq = 0; irq < 8; irq++) {
            for (bool masked : {false, true}) {
                pic_reset({record_int});
                pic_write(1, 0x00);
                if (in_service >= 0) {
                    pic_raise(in_service);
                    ASSERT_EQ(pic_acknowledge(), 0x08 + in_service);
                }
                pic_write(1, masked ? uint8_t(1 << irq) : 0x00);
                int_levels.clear();
                pic_raise(irq);
                bool taken = !masked && (in_service < 0 || irq < in_service);
                std::string where = "IRQ " + std::to_string(irq) + (masked ? " masked" : "") + ", in service " +
                                    std::to_string(in_service);
                EXPECT_EQ(int_levels, taken ? std::vector<bool>{true} : std::vector<bool>{}) << where;
                EXPECT_EQ(pic_acknowledge(), taken ? 0x08 + irq : -1) << where;
            }
        }
    }
}

// The end-of-interrupt commands, with IRQ 2 and then IRQ 0 in service and
// IRQ 1 waiting: the non-specific one (whatever L2-L0 hold) ends the highest
// level in service, a specific one the level it names; INT rises once IRQ 1
// is the highest left.
TEST(ChipLines, PicEndOfInterruptCommands) {
    struct {
        uint8_t command;
        uint8_t in_service;
        bool int_rises;
    } cases[] = {{0x20, 0x04, true}, {0x27, 0x04, true}, {0x62, 0x01, false}, {0x60, 0x04, true}};
    for (const auto& c : cases) {
        pic_reset({record_int});
        pic_write(1, 0x00);
        pic_raise(2);
        ASSERT_EQ(pic_acknowledge(), 0x0A);
        pic_raise(0);
        ASSERT_EQ(pic_acknowledge(), 0x08);
        pic_raise(1);
        int_levels.clear();
        pic_write(0, c.command);
        pic_write(0, 0x0B); // OCW3: reads give ISR
        EXPECT_EQ(pic_read(0), c.in_service) << "command " << int(c.command);
        EXPECT_EQ(int_levels, c.int_rises ? std::vector<bool>{true} : std::vector<bool>{}) << "command " << int(c.command);
    }
}

std::vector<change> rxrdy;
void record_rxrdy(bool level) { rxrdy.push_back({clock_now, level}); }

// RxRDY rises when a byte reaches the receiver and falls when it is read; the
// keyboard sends its next byte a byte's time after that read.
TEST(ChipLines, UsartRxrdyRisesPerByteAndFallsWhenRead) {
    rxrdy.clear();
    reset_clock();
    const machine_time gap = 1000 * T;
    keyboard_reset({record_rxrdy}, gap);
    keyboard_push(0x1E);
    keyboard_push(0x9E);
    run_until(10 * T);
    ASSERT_EQ(rxrdy, (std::vector<change>{{0, true}}));
    EXPECT_EQ(keyboard_read_data(), 0x1E);
    machine_time read = clock_now;
    run_until(read + 2 * gap);
    EXPECT_EQ(rxrdy, (std::vector<change>{{0, true}, {read, false}, {read + gap, true}}));
    EXPECT_EQ(keyboard_read_data(), 0x9E);
}

} // namespace
