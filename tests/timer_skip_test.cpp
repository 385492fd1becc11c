// Timer edges under the system's do-nothing tick: skipped in bulk, the machine behaves as if each were an event.
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include "machine/machine.h"
#include "platform/ports.h"
#include "support/machine_fixture.h"

namespace {

// ---- A scenario run twice, with and without the skip -------------------------

std::string seen;        // every value the program read, and every handler entry, with its time
bool timer_eoi = true;   // the program's timer handler ends its interrupt
bool timer_nests = false; // it enables interrupts and keeps the bus busy a while

void note(const char* what, unsigned value) {
    seen += std::to_string(machine_now()) + " " + what + " " + std::to_string(value) + "\n";
}

uint8_t read(uint16_t port) {
    uint8_t v = inp(port);
    note("in", v);
    return v;
}

// A nested keyboard handler's non-specific EOI can end the timer's in-service
// bit, so a nesting timer handler lets itself in only one level deep.
void program_timer() {
    static int depth = 0;
    note("timer", machine_pic_in_service());
    if (timer_nests && depth == 0) {
        depth++;
        enable();
        for (int i = 0; i < 8; i++) inp(0x5F); // well inside the shortest period below
        depth--;
    }
    if (timer_eoi) outp(0x00, 0x20);
}

void program_keyboard() {
    note("key", inp(0x41));
    outp(0x00, 0x20);
}

struct lcg {
    uint32_t s;
    uint32_t next(uint32_t bound) {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) % bound;
    }
};

// Counter 0 at 22 kHz under the system handler, then a run of arbitrary
// steps at arbitrary times: reads of IRR, ISR, the counter (latched or not),
// mask and flag changes, program handlers in and out of vectors 08h and 09h
// (the timer's with and without its end of interrupt, nesting or not), count
// and mode changes, a reinitialised 8259, keys from the script between them.
// Returns what the program saw and the trace.
std::string run_scenario(bool skip, uint32_t seed) {
    machine_set_tick_skip(skip);
    std::string trace;
    boot_machine(&trace, nullptr, "0.004:A,0.0113:B,0.02:C,0.0311:D,0.047:E");
    seen.clear();
    timer_eoi = true;
    timer_nests = false;
    const isr_t system_timer = dos_getvect(0x08), system_keyboard = dos_getvect(0x09);
    const isr_t system_iret = dos_getvect(0x10);
    outp(0x77, 0x36);
    outp(0x71, 111);
    outp(0x71, 0);
    lcg r{seed};
    for (int step = 0; step < 500; step++) {
        // Time passes: long stretches (many edges), short ones, or bus accesses.
        switch (r.next(3)) {
        case 0: machine_run_until(machine_now() + machine_pit_ticks() * (1 + r.next(5000))); break;
        case 1: machine_run_until(machine_now() + 1 + r.next(uint32_t(machine_pit_ticks()) * 300)); break;
        default: for (uint32_t i = r.next(40); i > 0; i--) inp(0x5F); break;
        }
        switch (r.next(16)) {
        case 0: outp(0x00, 0x0A); read(0x00); break; // IRR
        case 1: outp(0x00, 0x0B); read(0x00); break; // ISR
        case 2: outp(0x77, 0x00); read(0x71); read(0x71); break;
        case 3: read(0x71); read(0x71); break;
        case 4: outp(0x02, read(0x02) ^ 0x01); break;
        case 5: disable(); break;
        case 6: enable(); break;
        case 7: // IRQ 0's vector under either base below
            if (r.next(2)) dos_setvect(0x08, r.next(2) ? program_timer : system_timer);
            else dos_setvect(0x10, r.next(2) ? program_timer : system_iret);
            break;
        case 8: dos_setvect(0x09, r.next(2) ? program_keyboard : system_keyboard); break;
        case 9: timer_eoi = !timer_eoi; break;
        case 10: timer_nests = !timer_nests; break;
        case 11: outp(0x00, 0x20); break; // an end of interrupt of the program's own
        case 12: { // a new count, taken at the end of the cycle
            uint16_t n = uint16_t(60 + r.next(400));
            outp(0x71, uint8_t(n));
            outp(0x71, uint8_t(n >> 8));
            break;
        }
        case 13: outp(0x77, r.next(2) ? 0x34 : 0x36); outp(0x71, uint8_t(60 + r.next(100))); outp(0x71, 0); break;
        case 14: // ICW1-ICW4: IRQ 0 to vector 08h or to 10h (the system's bare IRET)
            outp(0x00, 0x11);
            outp(0x02, r.next(2) ? 0x08 : 0x10);
            outp(0x02, 0x80);
            outp(0x02, 0x1D);
            if (r.next(2)) outp(0x02, 0x7C);
            break;
        default: // what a test sees without a port access
            note("out0", unsigned(machine_pit_out(0)));
            note("irr", machine_pic_requests());
            note("isr", machine_pic_in_service());
            break;
        }
    }
    note("keys", unsigned(machine_bios_key_count()));
    machine_trace_to_string(nullptr);
    machine_set_tick_skip(true);
    return seen + trace;
}

TEST(TimerSkipScenario, ArbitraryAgreeWithEveryEdgeAnEvent) {
    for (uint32_t seed = 1; seed <= 24; seed++) {
        std::string reference = run_scenario(false, seed);
        std::string skipped = run_scenario(true, seed);
        // The scenario reaches the program's handlers and sees IRQ 0 waiting.
        EXPECT_NE(reference.find(" timer "), std::string::npos) << "seed " << seed;
        EXPECT_NE(reference.find(" key "), std::string::npos) << "seed " << seed;
        if (skipped == reference) continue;
        size_t at = 0;
        while (at < skipped.size() && at < reference.size() && skipped[at] == reference[at]) at++;
        size_t line = reference.rfind('\n', at);
        line = line == std::string::npos ? 0 : line + 1;
        ADD_FAILURE() << "seed " << seed << ": first difference\n  every edge an event: "
                      << reference.substr(line, reference.find('\n', at) - line) << "\n  skipped:             "
                      << skipped.substr(line, skipped.find('\n', at) - line);
    }
}

// ---- Known answers ------------------------------------------------------------

struct TimerSkip : MachineTest {
    void start_timer(uint16_t n) {
        outp(0x77, 0x36);
        outp(0x71, uint8_t(n));
        outp(0x71, uint8_t(n >> 8));
    }
};

std::vector<machine_time> ticks;
void count_tick() {
    ticks.push_back(machine_now());
    outp(0x00, 0x20);
}

// After a long stretch under the system's tick, a handler installed between
// two edges gets the next edge at its exact time: base + k * count clocks.
TEST_F(TimerSkip, HandlerInstalledLateGetsTheNextEdgeOnTime) {
    ticks.clear();
    start_timer(111);
    // The count loads at the first clock after its write, one access ago.
    machine_time written = machine_now() - machine_io_ticks();
    machine_time base = (written / machine_pit_ticks() + 1) * machine_pit_ticks();
    machine_time period = 111 * machine_pit_ticks();
    machine_run_until(seconds_to_ticks(3.0) + 17);
    dos_setvect(0x08, count_tick);
    machine_run_until(machine_now() + 3 * period);
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_EQ((ticks[0] - base) % period, 0u);
    EXPECT_GT(ticks[0], seconds_to_ticks(3.0) + 17);
    EXPECT_LE(ticks[0], seconds_to_ticks(3.0) + 17 + period);
    EXPECT_EQ(ticks[1] - ticks[0], period);
}

// An edge that falls inside the last port access has not been served yet:
// the handler installed right after that access gets it at the next one.
TEST_F(TimerSkip, EdgeDuringTheLastAccessGoesToTheNewHandler) {
    ticks.clear();
    start_timer(111);
    machine_time written = machine_now() - machine_io_ticks();
    machine_time base = (written / machine_pit_ticks() + 1) * machine_pit_ticks();
    machine_time edge = base + 1000 * 111 * machine_pit_ticks();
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
TEST_F(TimerSkip, RequestHeldWhileDisabledIsDeliveredOnce) {
    ticks.clear();
    start_timer(111);
    disable();
    machine_run_until(seconds_to_ticks(2.0));
    EXPECT_EQ(machine_pic_requests() & 0x01, 0x01);
    dos_setvect(0x08, count_tick);
    machine_time at = machine_now();
    enable();
    inp(0x5F);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0], at);
    machine_run_until(machine_now() + 111 * machine_pit_ticks());
    EXPECT_EQ(ticks.size(), 2u);
}

// A wait under the system's tick lasts until something else happens: a full
// FIFO's spin until a frame is taken, an idle until the next key.
TEST_F(TimerSkip, WaitsRunPastDoNothingTicks) {
    start_timer(111);
    outp(0xA46A, 0x72); // 8-bit stereo at 44.1 kHz: a frame every 22.7 us, two ticks are 90 us
    for (int i = 0; i < 32768; i++) outp(0xA46C, 0);
    outp(0xA468, 0x80);
    EXPECT_EQ(inp(0xA466) & 0x80, 0x80);
    EXPECT_EQ(inp(0xA466) & 0x80, 0) << "the spin ended at a tick, before a frame was taken";
    outp(0xA468, 0x00);

    boot(nullptr, "0.25:A");
    start_timer(111);
    cpu_idle();
    EXPECT_GE(machine_now(), seconds_to_ticks(0.25));
    EXPECT_LT(machine_now(), seconds_to_ticks(0.2501));
}

} // namespace
