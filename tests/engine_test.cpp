// The output engine on the emulated machine: set-up and restore sequences, the
// tick's count, guard and Drained state, and the walk through far memory.
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>
#include "engine/engine.h"
#include "machine/machine.h"
#include "platform/ports.h"
#include "settings/settings.h"
#include "support/trace_reader.h"

namespace {

// A trace entry reduced to what the tests compare. Equality covers all three fields as text, so
// expected values must be spelled exactly as parse() spells them.
struct access {
    std::string kind; // "out", "in", "vec", "int"
    unsigned port;    // port, or vector number
    std::string value; // hex value, or the vector's handler
    bool operator==(const access& o) const {
        return kind == o.kind && port == o.port && value == o.value;
    }
};

// Lets a failed comparison print the accesses in readable form. A long handler name is cut at the
// buffer's size here, but equality still uses the whole string.
std::ostream& operator<<(std::ostream& os, const access& a) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %04x %s", a.kind.c_str(), a.port, a.value.c_str());
    return os << buf;
}

// The trace's accesses, vector changes and interrupts.
std::vector<access> parse(const std::string& trace) {
    // Trace order is kept across the kinds, so one comparison can check port accesses against
    // vector changes. Events of other kinds are dropped.
    std::vector<access> out;
    for (const trace_event& e : read_trace(trace).events) {
        if (e.kind == "out" || e.kind == "in") {
            char v[8];
            std::snprintf(v, sizeof v, "%02x", e.value);
            out.push_back({std::string(e.kind), e.port, v});
        } else if (e.kind == "vec") {
            out.push_back({"vec", e.port, e.handler});
        } else if (e.kind == "int") {
            out.push_back({"int", e.port, ""});
        }
    }
    return out;
}

// Builds an expected port write in the "%02x" form that parse() uses. A value above 0xFF would
// give more than two digits, so 16-bit counts are passed as separate low and high bytes.
access out(unsigned port, unsigned value) {
    char v[8];
    std::snprintf(v, sizeof v, "%02x", value);
    return {"out", port, v};
}
access in(unsigned port, unsigned value) {
    char v[8];
    std::snprintf(v, sizeof v, "%02x", value);
    return {"in", port, v};
}
access vec8(const std::string& handler) { return {"vec", 8, handler}; }

// The accesses of each delivered timer tick, in order.
std::vector<std::vector<access>> ticks_of(const std::vector<access>& trace) {
    // Each "int 8" entry opens a new group and later accesses join it until the next one. Accesses
    // before the first tick are dropped, and whatever the main program does after the last tick
    // would be counted in it, so tests take the trace before stopping the engine.
    std::vector<std::vector<access>> ticks;
    for (const access& a : trace) {
        if (a.kind == "int" && a.port == 8) {
            ticks.emplace_back();
        } else if (!ticks.empty() && a.kind != "int") {
            ticks.back().push_back(a);
        }
    }
    return ticks;
}

constexpr uint32_t BUFFER = 0x20000; // linear address of the test levels: 2000:0000

class Engine : public ::testing::Test {
protected:
    void SetUp() override { boot("pcm86=off,fm=0x188,bios0501=0x00"); }
    // The trace string is a member of the fixture, so the machine is detached from it before it is
    // destroyed.
    void TearDown() override { machine_trace_to_string(nullptr); }

    // Settings are reset first so that items from an earlier boot in the same test do not carry
    // over. The trace is attached last, which keeps the boot itself out of it.
    void boot(const char* items) {
        settings_reset();
        ASSERT_EQ(machine_init(items, nullptr), 0);
        fm_base_port = 0x188;
        trace.clear();
        machine_trace_to_string(&trace);
    }

    // Writes by linear address, straight into the machine's memory, so a run of levels may cross a
    // segment boundary without wrapping.
    void put_levels(uint32_t linear, const std::vector<uint8_t>& levels) {
        for (size_t i = 0; i < levels.size(); i++) machine_memory()[linear + i] = levels[i];
    }

    // Lets 'n' more ticks of counter 0 come, from the time of the start.
    void run_ticks(int n) {
        // The target is computed from the start and the total number of ticks, not from the
        // current time, so errors do not add up over calls. The extra half period stops midway
        // between two ticks: run_ticks(3) then run_ticks(1) stop at 3.5 and 4.5 periods. Needs
        // start() first, which sets the base time.
        ticks_run += n;
        machine_run_until(started_at + machine_pit_ticks() * pit_count * uint64_t(ticks_run) +
                          machine_pit_ticks() * pit_count / 2);
    }

    void start(uint32_t count, far_ptr levels) {
        engine_start(count, levels);
        started_at = machine_now();
        ticks_run = 0;
    }

    // Clears the string but leaves it attached, so the next call returns only what happened since
    // this one. Tests also call it just to discard set-up accesses.
    std::vector<access> take() {
        std::vector<access> a = parse(trace);
        trace.clear();
        return a;
    }

    std::string trace;
    machine_time started_at = 0;
    int ticks_run = 0;
};

void system_timer_stand_in() {}

int stand_in_calls = 0;
void counting_timer_stand_in() { stand_in_calls++; }

TEST_F(Engine, PrepareTakesClockAndBeeperPortFromTheBiosByteAsItReadsThen) {
    // The counts are the timer clock divided by the rate, rounded down: 2457600 / 22050 gives 111
    // with bit 7 of the byte clear, 1996800 / 22050 gives 90 with it set. Bit 3 moves the beeper
    // port from 0x73 to 0x3FDB.
    const struct { const char* items; uint16_t rate; uint16_t count; uint16_t port; } cases[] = {
        {"bios0501=0x00", 22050, 111, 0x73},   {"bios0501=0x80", 22050, 90, 0x73},
        {"bios0501=0x08", 11025, 222, 0x3FDB}, {"bios0501=0x88", 11025, 181, 0x3FDB},
        {"bios0501=0x00", 38, 64673, 0x73},    {"bios0501=0x80", 31, 64412, 0x73},
        {"bios0501=0x00", 65535, 37, 0x73},    {"bios0501=0x80", 65535, 30, 0x73},
        {"bios0501=0x00", 8000, 307, 0x73},    {"bios0501=0x80", 8000, 249, 0x73},
    };
    for (const auto& c : cases) {
        boot(c.items);
        engine_set_rate(c.rate, METHOD_PWM);
        EXPECT_EQ(pit_count, c.count) << c.items << " " << c.rate;
        EXPECT_EQ(beeper_port, c.port) << c.items << " " << c.rate;
        // The top entry stays below the full period: for a count of 111 it is 111 * 255 / 256 =
        // 110.
        EXPECT_EQ(pwm_table[255], uint16_t(uint32_t(c.count) * 255 / 256)) << c.items;
    }
    // Read afresh at every set-up: a changed byte changes the next one.
    boot("bios0501=0x00");
    engine_set_rate(22050, METHOD_PWM);
    machine_memory()[0x501] = 0x88;
    engine_set_rate(22050, METHOD_PWM);
    EXPECT_EQ(pit_count, 90);
    EXPECT_EQ(beeper_port, 0x3FDB);
}

TEST_F(Engine, RefusedRatesAreThoseTooSlowForASixteenBitCount) {
    // The limit is a quotient of 65535. With the faster clock, 37 Hz needs 66421 and is refused
    // while 38 Hz needs 64673; with the slower one, 30 Hz needs 66560 and 31 Hz needs 64412. Zero
    // is refused too, and there is no upper limit.
    const struct { const char* items; uint32_t rate; int ok; } cases[] = {
        {"bios0501=0x00", 0, 0},  {"bios0501=0x00", 37, 0}, {"bios0501=0x00", 38, 1},
        {"bios0501=0x80", 30, 0}, {"bios0501=0x80", 31, 1}, {"bios0501=0x00", 0xFFFFFFFF, 1},
    };
    for (const auto& c : cases) {
        boot(c.items);
        EXPECT_EQ(engine_rate_ok(c.rate), c.ok) << c.items << " " << c.rate;
    }
    EXPECT_TRUE(take().empty()) << "no port is read to decide";
}

TEST_F(Engine, BeeperStartAndStopSequences) {
    // The tone is the count left in counter 1 after a stop. It depends on the clock and not on the
    // play's rate: 1229 and 998 both come to about 2000 Hz.
    const struct { const char* items; uint16_t rate; uint16_t count; unsigned port; uint16_t tone; } cases[] = {
        {"bios0501=0x00", 22050, 111, 0x73, 1229},
        {"bios0501=0x80", 22050, 90, 0x73, 998},
        {"bios0501=0x08", 11025, 222, 0x3FDB, 1229},
    };
    for (const auto& c : cases) {
        for (int16_t method : {METHOD_PWM, METHOD_DELTA, METHOD_ZERO}) {
            boot(c.items);
            // A distinctive interrupt mask, so that the stop can be seen to write back the saved
            // value and not a constant.
            outp(0x02, 0x5A);
            take();
            engine_set_rate(c.rate, method);
            engine_start(0, far_ptr{0x2000, 0});
            EXPECT_TRUE(machine_interrupts_enabled());
            // The handler and counter 0's count, low byte first, are in place before the mask
            // write lets IRQ 0 through. Control word 0x36 is counter 0 in mode 3; 0x70 is counter
            // 1 in mode 0, one pulse per load.
            const std::vector<access> want_start = {
                vec8("program-1"), out(0x77, 0x36), out(0x71, c.count & 0xFF), out(0x71, c.count >> 8),
                in(0x02, 0x5A),    out(0x02, 0xFC), out(0x37, 0x06),           out(0x77, 0x70),
            };
            EXPECT_EQ(take(), want_start) << c.items << " method " << method;
            engine_stop();
            // The reverse order matters: the old mask returns before the old vector, and counter 1
            // goes back to mode 3 (0x76) with its tone count last.
            const std::vector<access> want_stop = {
                out(0x37, 0x07), out(0x02, 0x5A),        vec8("system"),
                out(0x77, 0x76), out(c.port, c.tone & 0xFF), out(c.port, c.tone >> 8),
            };
            EXPECT_EQ(take(), want_stop) << c.items << " method " << method;
            EXPECT_TRUE(machine_interrupts_enabled());
        }
    }
}

TEST_F(Engine, PsgStartAndStopSequences) {
    outp(0x02, 0xB8);
    take();
    engine_set_rate(11025, METHOD_PSG);
    engine_start(0, far_ptr{0x2000, 0});
    std::vector<access> want = {vec8("program-1"), out(0x77, 0x36), out(0x71, 222 & 0xFF),
                                out(0x71, 0), in(0x02, 0xB8), out(0x02, 0xFC)};
    // Tone periods and volumes are zeroed before the mixer, register 7, is written. In 0xBF the
    // low six bits are set, which turns off tone and noise on all three channels.
    for (unsigned reg : {0, 1, 2, 3, 4, 5, 8, 9, 10}) {
        want.push_back(out(0x188, reg));
        want.push_back(out(0x18A, 0));
    }
    want.push_back(out(0x188, 7));
    want.push_back(out(0x18A, 0xBF));
    EXPECT_EQ(take(), want) << "no beeper gate and no counter 1 control word";
    engine_stop();
    // The stop writes the beeper gate and counter 1's tone for this method as well, although the
    // start touched neither. 0x04CD is 1229.
    const std::vector<access> want_stop = {
        out(0x37, 0x07), out(0x02, 0xB8), vec8("system"), out(0x77, 0x76),
        out(0x73, 0xCD), out(0x73, 0x04), out(0x188, 7),  out(0x18A, 0xBF),
    };
    EXPECT_EQ(take(), want_stop);
}

TEST_F(Engine, StopTakesTheToneFromTheBiosByteAsItReadsThen) {
    // The port comes from the set-up, the count from the byte at the stop.
    engine_set_rate(22050, METHOD_PWM);
    engine_start(0, far_ptr{0x2000, 0});
    machine_memory()[0x501] = 0x88;
    take();
    engine_stop();
    std::vector<access> got = take();
    ASSERT_EQ(got.size(), 6u);
    // 998 is 0x03E6, the count for the slower clock, yet it goes to 0x73 even though the changed
    // byte now has bit 3 set.
    EXPECT_EQ(got[4], out(0x73, 998 & 0xFF));
    EXPECT_EQ(got[5], out(0x73, 998 >> 8));
}

TEST_F(Engine, TimerRequestPendingAtStartWaitsForTheWholeSetUp) {
    // Counter 0 raises IRQ 0 while interrupts are off; the request is still
    // waiting when engine_start begins with them on.
    disable();
    // Counter 0 in mode 3 with a count of 0x1000 has a period of about 1.7 ms, so the 10 ms run
    // below is long enough to raise the request.
    outp(0x77, 0x36);
    outp(0x71, 0x00);
    outp(0x71, 0x10);
    machine_run_until(machine_now() + seconds_to_ticks(0.01));
    ASSERT_NE(machine_pic_requests() & 1, 0) << "IRQ 0 pending";
    put_levels(BUFFER, {0xFF, 0xFF});
    engine_set_rate(22050, METHOD_PWM);
    take();
    enable();
    start(2, far_ptr{0x2000, 0});
    std::vector<access> got = take();
    // Eight accesses are the beeper start sequence alone; a tick inside it would add its interrupt
    // entry and its own port writes.
    ASSERT_EQ(got.size(), 8u);
    for (const access& a : got) EXPECT_NE(a.kind, "int") << "a tick inside the set-up";
    // Two ticks output the two levels and the third finds none left, which sets the done flag.
    run_ticks(3);
    EXPECT_EQ(engine_done(), 1);
    engine_stop();
}

TEST_F(Engine, TimerRequestPendingAtStopGoesToTheRestoredHandler) {
    // Interrupts stay off from the mask to the vector: a timer request that
    // waits through the stop is taken only once the system's handler is back.
    dos_setvect(8, counting_timer_stand_in);
    // Bit 0 is clear in this mask, so IRQ 0 is enabled again once the stop restores it and the
    // waiting request can be delivered.
    outp(0x02, 0xFE);
    stand_in_calls = 0;
    engine_set_rate(22050, METHOD_PWM);
    start(0, far_ptr{0x2000, 0});
    run_ticks(1);
    ASSERT_EQ(engine_done(), 1);
    disable();
    machine_run_until(machine_now() + machine_pit_ticks() * pit_count * 3);
    ASSERT_NE(machine_pic_requests() & 1, 0) << "IRQ 0 pending";
    take();
    engine_stop();
    EXPECT_TRUE(machine_interrupts_enabled());
    EXPECT_EQ(stand_in_calls, 1);
    std::vector<access> got = take();
    // The trace length stands for "not found". The loop keeps the last vector change and the first
    // tick, so a missing vector change fails the comparison below.
    size_t vector_at = got.size(), tick_at = got.size();
    for (size_t k = 0; k < got.size(); k++) {
        if (got[k].kind == "vec") vector_at = k;
        if (got[k].kind == "int" && got[k].port == 8 && tick_at == got.size()) tick_at = k;
    }
    EXPECT_LT(vector_at, tick_at) << "the tick came before the vector was given back";
}

TEST_F(Engine, StopGivesBackVectorAndMaskAndLeavesCounterZeroRunning) {
    dos_setvect(8, system_timer_stand_in);
    outp(0x02, 0x3D);
    put_levels(BUFFER, {0x80, 0x80, 0x80, 0x80});
    // The second play uses another rate and must again save and restore the system's vector and
    // mask, not values left by the first play.
    for (int play = 0; play < 2; play++) {
        engine_set_rate(play == 0 ? 22050 : 11025, METHOD_PWM);
        start(4, far_ptr{0x2000, 0});
        EXPECT_EQ(machine_pic_mask(), 0xFC);
        EXPECT_NE(dos_getvect(8), system_timer_stand_in);
        run_ticks(2);
        engine_stop();
        EXPECT_EQ(dos_getvect(8), system_timer_stand_in) << "play " << play;
        EXPECT_EQ(machine_pic_mask(), 0x3D) << "play " << play;
        EXPECT_EQ(machine_pit_mode(0), 3);
        EXPECT_EQ(machine_pit_count(0), pit_count) << "counter 0 keeps the play's count";
        EXPECT_EQ(machine_pit_mode(1), 3);
        EXPECT_EQ(machine_pit_count(1), 1229u);
        EXPECT_EQ(engine_done(), 0) << "stopped before the end";
    }
}

TEST_F(Engine, ThreeLevelsThenDrained) {
    // The fourth level lies beyond the count of three and must never be output; it would show up
    // as a width of 111 * 17 / 256 = 7.
    put_levels(BUFFER, {0x80, 0xFF, 0x40, 0x11});
    engine_set_rate(22050, METHOD_PWM);
    start(3, far_ptr{0x2000, 0});
    take();
    // After three ticks every level is out, but the engine is not done until a fourth tick finds
    // nothing left.
    run_ticks(3);
    EXPECT_EQ(engine_done(), 0);
    run_ticks(1);
    EXPECT_EQ(engine_done(), 1);
    run_ticks(3);
    std::vector<std::vector<access>> ticks = ticks_of(take());
    ASSERT_EQ(ticks.size(), 7u);
    const access eoi = out(0x00, 0x20);
    // Each width is 111 * level / 256 rounded down: 0x80 gives 55, 0xFF gives 110 and 0x40 gives
    // 27.
    const unsigned widths[3] = {55, 110, 27};
    for (int k = 0; k < 3; k++) {
        // The interrupt is ended first, then counter 1 is set to mode 0 and loaded with the width,
        // low byte first.
        const std::vector<access> want = {eoi, out(0x77, 0x70), out(0x73, widths[k]), out(0x73, 0)};
        EXPECT_EQ(ticks[k], want) << "tick " << k + 1;
    }
    for (int k = 3; k < 7; k++) EXPECT_EQ(ticks[k], std::vector<access>{eoi}) << "tick " << k + 1;
    engine_stop();
    EXPECT_EQ(engine_done(), 1) << "keeps its value after the stop";
    engine_set_rate(22050, METHOD_PWM);
    engine_start(3, far_ptr{0x2000, 0});
    EXPECT_EQ(engine_done(), 0) << "until the next start";
    engine_stop();
}

TEST_F(Engine, CountOfZeroIsDoneAtTheFirstTickWithNothingOutput) {
    engine_set_rate(22050, METHOD_ZERO);
    start(0, far_ptr{0x2000, 0});
    take();
    run_ticks(1);
    EXPECT_EQ(engine_done(), 1);
    std::vector<std::vector<access>> ticks = ticks_of(take());
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0], std::vector<access>{out(0x00, 0x20)});
    engine_stop();
}

TEST_F(Engine, HugePointerCrossesIntoTheNextSegment) {
    // 32 levels from 2000:FFF0. The 17th is at 3000:0000 (linear 0x30000);
    // 2000:0000 holds other levels, which a wrap without the segment step reads.
    std::vector<uint8_t> first(16), next(16);
    for (int i = 0; i < 16; i++) {
        first[size_t(i)] = uint8_t(0x10 + i);
        next[size_t(i)] = uint8_t(0xC0 + i);
    }
    put_levels(0x2FFF0, first);
    put_levels(0x30000, next);
    put_levels(0x20000, std::vector<uint8_t>(16, 0x02));
    engine_set_rate(22050, METHOD_PWM);
    start(32, far_ptr{0x2000, 0xFFF0});
    take();
    // One tick for each of the 32 levels, and one more that finds the count used up.
    run_ticks(33);
    std::vector<std::vector<access>> ticks = ticks_of(take());
    ASSERT_EQ(ticks.size(), 33u);
    for (int k = 0; k < 32; k++) {
        unsigned level = k < 16 ? first[size_t(k)] : next[size_t(k - 16)];
        ASSERT_EQ(ticks[size_t(k)].size(), 4u) << "tick " << k;
        // Index 2 is the low byte of the width. At the crossing, level 0xC0 gives 83, where a wrap
        // to 2000:0000 would read 0x02 and give 0.
        EXPECT_EQ(ticks[size_t(k)][2], out(0x73, 111 * level / 256)) << "tick " << k;
    }
    EXPECT_EQ(engine_done(), 1);
    // 0xFFF0 plus 32 is 0x10010: the carry adds 0x1000 to the segment and leaves 0x0010 as the
    // offset.
    EXPECT_EQ(level_ptr.seg, 0x3000);
    EXPECT_EQ(level_ptr.off, 0x0010);
    engine_stop();
}

TEST_F(Engine, CountBorrowsFromItsHighHalf) {
    put_levels(BUFFER, std::vector<uint8_t>(4, 0x80));
    engine_set_rate(22050, METHOD_PWM);
    // The low 16 bits of this count are zero, so the first decrement has to borrow. Without the
    // borrow the result would be 0x1FFFF.
    start(0x10000, far_ptr{0x2000, 0});
    run_ticks(1);
    EXPECT_EQ(levels_left, 0xFFFFu);
    engine_stop();
}

TEST_F(Engine, TickDuringATickOnlyEndsTheInterrupt) {
    put_levels(BUFFER, {0xFF, 0xFF});
    engine_set_rate(22050, METHOD_PWM);
    engine_start(2, far_ptr{0x2000, 0});
    take();
    // A tick entered while another is between its guard and its end.
    isr_busy = 1;
    // The handler is called directly, with interrupts off as they would be on a real entry. No
    // interrupt is delivered, so the trace holds only what the handler writes.
    disable();
    isr_pwm();
    enable();
    EXPECT_EQ(take(), std::vector<access>{out(0x00, 0x20)});
    EXPECT_EQ(levels_left, 2u);
    EXPECT_EQ(level_ptr.off, 0);
    EXPECT_EQ(engine_done(), 0);
    // The flag was set by hand, with no outer tick to clear it, so the test clears it itself.
    isr_busy = 0;
    engine_stop();
}

} // namespace
