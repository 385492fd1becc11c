// The 8259's mask, end of interrupt, priority and nesting, and the interrupt flag around handlers.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "machine/machine.h"
#include "platform/ports.h"
#include "support/machine_fixture.h"

namespace {

std::string events;     // what the handlers saw, in order
bool send_eoi = true;   // the handlers end their interrupt
bool nest = false;      // the keyboard handler enables interrupts and waits a while
bool flag_inside = true;

void timer_isr() {
    events += "T";
    flag_inside = machine_interrupts_enabled();
    if (send_eoi) outp(0x00, 0x20);
}

void key_isr() {
    events += "K(";
    inp(0x41);
    if (send_eoi) outp(0x00, 0x20);
    if (nest) {
        enable();
        for (int i = 0; i < 2000; i++) inp(0x5F); // long enough for a timer edge
    }
    events += ")";
}

struct Pic : MachineTest {
    void SetUp() override {
        MachineTest::SetUp();
        events.clear();
        send_eoi = true;
        nest = false;
        dos_setvect(0x08, timer_isr);
        dos_setvect(0x09, key_isr);
    }
    // Counter 0 in mode 3 with a count of 'n' clocks.
    void start_timer(uint16_t n) {
        outp(0x77, 0x36);
        outp(0x71, uint8_t(n));
        outp(0x71, uint8_t(n >> 8));
    }
    void run_for(double seconds) { machine_run_until(machine_now() + seconds_to_ticks(seconds)); }
};

TEST_F(Pic, MaskedRequestWaitsUntilUnmasked) {
    outp(0x02, 0xFF);
    machine_keyboard_push(0x1E);
    run_for(0.01);
    EXPECT_EQ(events, "");
    EXPECT_EQ(machine_pic_requests() & 0x02, 0x02);
    outp(0x02, 0xFD);
    EXPECT_EQ(events, "");      // delivered at the next access, not inside the mask write
    inp(0x5F);
    EXPECT_EQ(events, "K()");
    EXPECT_EQ(machine_pic_requests(), 0);
    EXPECT_EQ(machine_pic_in_service(), 0);
}

TEST_F(Pic, InterruptFlagHoldsRequestsBack) {
    disable();
    machine_keyboard_push(0x1E);
    run_for(0.01);
    EXPECT_EQ(events, "");
    enable();
    inp(0x5F);
    EXPECT_EQ(events, "K()");
}

TEST_F(Pic, WithoutEndOfInterruptNoFurtherTick) {
    send_eoi = false;
    start_timer(1000);
    run_for(0.01);
    EXPECT_EQ(events, "T");
    EXPECT_EQ(machine_pic_in_service(), 0x01);
    EXPECT_EQ(machine_pic_requests() & 0x01, 0x01);
    outp(0x00, 0x20); // the non-specific EOI lets the waiting request in
    inp(0x5F);
    EXPECT_EQ(events, "TT");
}

TEST_F(Pic, TimerHasPriorityOverKeyboard) {
    disable();
    machine_keyboard_push(0x1E);
    start_timer(100);
    run_for(0.001);
    enable();
    outp(0x77, 0x30); // stop further ticks: counter 0 to mode 0, no count
    EXPECT_EQ(events.substr(0, 1), "T");
    EXPECT_NE(events.find("K()"), std::string::npos);
}

// The keyboard handler sends its EOI and enables interrupts: a timer tick
// nests inside it. The timer's own handler runs with interrupts off.
TEST_F(Pic, TimerNestsInsideKeyboardHandler) {
    nest = true;
    start_timer(2000);
    machine_keyboard_push(0x1E);
    inp(0x5F);
    outp(0x77, 0x30);
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.substr(0, 3), "K(T");
    EXPECT_FALSE(flag_inside);
    EXPECT_TRUE(machine_interrupts_enabled()); // IRET gave the caller's flag back
}

// A keyboard request does not nest inside a timer handler that has not
// ended its interrupt: it waits for the EOI.
TEST_F(Pic, KeyboardWaitsForTimerInService) {
    send_eoi = false;
    start_timer(1000);
    run_for(0.001);
    ASSERT_EQ(events, "T");
    machine_keyboard_push(0x1E);
    run_for(0.001);
    EXPECT_EQ(events, "T");
    outp(0x00, 0x20);
    inp(0x5F);
    EXPECT_EQ(events.substr(0, 2), "TT"); // the timer's waiting request first
}

TEST_F(Pic, MaskReadsBackAndOcw3SelectsIrrOrIsr) {
    outp(0x02, 0x5A);
    EXPECT_EQ(inp(0x02), 0x5A);
    outp(0x02, 0xFF);
    machine_keyboard_push(0x1E);
    inp(0x5F);
    outp(0x00, 0x0A); // read IRR
    EXPECT_EQ(inp(0x00) & 0x02, 0x02);
    outp(0x00, 0x0B); // read ISR
    EXPECT_EQ(inp(0x00), 0x00);
}

TEST_F(Pic, SystemTimerHandlerIsNotTraced) {
    boot(); // the system's handlers again
    start_timer(100);
    trace.clear();
    run_for(0.01);
    EXPECT_EQ(trace, "");
    EXPECT_EQ(machine_pic_in_service(), 0);
}

// The foreground's clock: each access costs the I/O time, recovery and pure
// computation nothing, cpu_idle runs to the next event and takes its interrupt.
TEST_F(Pic, AccessesCostTimeAndIdleJumpsToTheNextEvent) {
    machine_time t = machine_now();
    inp(0x5F);
    outp(0x5A, 0);
    EXPECT_EQ(machine_now(), t + 2 * machine_io_ticks());
    io_recovery();
    disable();
    enable();
    EXPECT_EQ(machine_now(), t + 2 * machine_io_ticks());

    start_timer(1000);
    machine_time load = (machine_now() - machine_io_ticks()) / machine_pit_ticks() * machine_pit_ticks() +
                        machine_pit_ticks();
    cpu_idle();
    EXPECT_EQ(events, "T");
    EXPECT_EQ(machine_now(), load + 1000 * machine_pit_ticks() + machine_io_ticks()); // the handler's EOI
    cpu_idle();
    EXPECT_EQ(events, "TT");
}

TEST_F(Pic, IdleWithNothingScheduledStillLetsTimePass) {
    machine_time t = machine_now();
    cpu_idle();
    EXPECT_EQ(machine_now(), t + TICKS_PER_SECOND / 1000);
}

// ---- IRQ 0 under the system's own tick, then a program's handler ----------------

std::vector<machine_time> ticks;
void count_tick() {
    ticks.push_back(machine_now());
    outp(0x00, 0x20);
}

struct SystemTick : MachineTest {
    void SetUp() override {
        MachineTest::SetUp();
        ticks.clear();
    }
    // Counter 0 in mode 3, count 111; the first edge's load clock.
    machine_time start_timer() {
        outp(0x77, 0x36);
        outp(0x71, 111);
        outp(0x71, 0);
        // The count loads at the first clock after its write, one access ago.
        machine_time written = machine_now() - machine_io_ticks();
        return (written / machine_pit_ticks() + 1) * machine_pit_ticks();
    }
    machine_time period() const { return 111 * machine_pit_ticks(); }
};

// After a long stretch under the system's tick, a handler installed between
// two edges gets the next edge at its exact time: base + k * count clocks.
TEST_F(SystemTick, HandlerInstalledLateGetsTheNextEdgeOnTime) {
    machine_time base = start_timer();
    machine_run_until(seconds_to_ticks(3.0) + 17);
    dos_setvect(0x08, count_tick);
    machine_run_until(machine_now() + 3 * period());
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_EQ((ticks[0] - base) % period(), 0u);
    EXPECT_GT(ticks[0], seconds_to_ticks(3.0) + 17);
    EXPECT_LE(ticks[0], seconds_to_ticks(3.0) + 17 + period());
    EXPECT_EQ(ticks[1] - ticks[0], period());
}

// An edge that falls inside the last port access has not been served yet:
// the handler installed right after that access gets it at the next one.
TEST_F(SystemTick, EdgeDuringTheLastAccessGoesToTheNewHandler) {
    machine_time edge = start_timer() + 1000 * period();
    machine_run_until(edge - 1);
    inp(0x5F); // from one tick before the edge to past it
    dos_setvect(0x08, count_tick);
    machine_time next_access = machine_now();
    inp(0x5F);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0], next_access);
}

// With interrupts off the first edge leaves IRQ 0 waiting; the handler
// installed later gets it at the enable, once, and then the edges on time.
TEST_F(SystemTick, RequestHeldWhileDisabledIsDeliveredOnce) {
    start_timer();
    disable();
    machine_run_until(seconds_to_ticks(2.0));
    EXPECT_EQ(machine_pic_requests() & 0x01, 0x01);
    dos_setvect(0x08, count_tick);
    machine_time at = machine_now();
    enable();
    inp(0x5F);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0], at);
    machine_run_until(machine_now() + period());
    EXPECT_EQ(ticks.size(), 2u);
}

} // namespace
