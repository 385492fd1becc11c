// The trace's lines: times, accesses, vectors, interrupts and keys, in a stable format.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>
#include "host/trace_file.h"
#include "machine/machine.h"
#include "platform/ports.h"
#include "support/machine_fixture.h"
#include "support/run_lurvik.h"
#include "support/wave_bytes.h"

namespace {

struct Trace : MachineTest {};

void handler_a() { outp(0x00, 0x20); }
void handler_b() {}

TEST_F(Trace, AccessLinesGiveTimePortAndValue) {
    outp(0x77, 0x36);
    inp(0xA460);
    inp(0x1234); // unmapped: reads 0xFF, traced all the same
    outp(0x1234, 0x5A);
    EXPECT_EQ(trace,
              "     0.000000000 out 0077 36\n"
              "     0.000000813 in  a460 40\n"
              "     0.000001627 in  1234 ff\n"
              "     0.000002441 out 1234 5a\n");
}

TEST_F(Trace, VectorsAreNamedInOrderOfAppearance) {
    isr_t system = dos_getvect(0x09);
    dos_setvect(0x09, handler_a);
    dos_setvect(0x08, handler_b);
    dos_setvect(0x08, handler_a);
    dos_setvect(0x09, system);
    EXPECT_EQ(trace_ops(trace), (std::vector<std::string>{"vec 09 program-1", "vec 08 program-2",
                                                          "vec 08 program-1", "vec 09 system"}));
}

TEST_F(Trace, InterruptsKeysAndSigint) {
    boot(nullptr, "0.5:S,0.7:ctrl-c");
    auto old = std::signal(SIGINT, SIG_IGN);
    machine_run_until(seconds_to_ticks(1.0));
    std::signal(SIGINT, old);
    std::vector<std::string> lines;
    for (const trace_event& e : read_trace(trace).events) {
        char t[32];
        std::snprintf(t, sizeof t, "%.6f ", e.seconds);
        lines.push_back(t + e.op);
    }
    // The system's keyboard handler: status, command, data, end of interrupt.
    const std::vector<std::string> want = {
        "0.500000 key 1e", "0.500000 int 09", "0.500000 in  0043 07", "0.500001 out 0043 16",
        "0.500002 in  0041 1e", "0.500002 out 0000 20",
        "0.600000 key 9e", "0.600000 int 09", "0.600000 in  0043 07", "0.600001 out 0043 16",
        "0.600002 in  0041 9e", "0.600002 out 0000 20",
        "0.700000 sigint",
    };
    EXPECT_EQ(lines, want);
}

TEST_F(Trace, FileStartsWithAHeaderLine) {
    TempDir dir;
    std::string path = dir.path() + "/t.txt";
    machine_trace_to_string(nullptr);
    ASSERT_EQ(machine_init(nullptr, nullptr), 0);
    ASSERT_TRUE(trace_file_open(path.c_str()));
    outp(0x5F, 0);
    trace_file_close();
    Bytes b = read_host_file(path);
    std::string text(b.begin(), b.end());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0], '#');
    machine_trace t = read_trace_file(path);
    EXPECT_EQ(t.header, text.substr(0, text.find('\n')));
    EXPECT_EQ(t.events.size(), 1u);
    EXPECT_NE(text.find("\n     0.000000000 out 005f 00\n"), std::string::npos);
}

// The tests' trace reader against the documented lines: every field of each
// kind, and a failure for each way a line can break the format.
TEST(TraceReader, ReadsEachKindAndRefusesWhatBreaksTheFormat) {
    machine_trace t = read_trace("# header\n"
                                 "     0.000000814 in  a460 40\n"
                                 "     0.000001628 out 0077 36\n"
                                 "     0.000002442 vec 09 program-1\n"
                                 "     1.500000000 int 09\n"
                                 "     1.500000000 key 1e\n"
                                 "123456.000000000 vec 08 system\n"
                                 "     3.000000000 sigint\n");
    EXPECT_EQ(t.header, "# header");
    ASSERT_EQ(t.events.size(), 7u);
    const struct { double seconds; const char* kind; unsigned port, value; const char* handler; } want[] = {
        {0.000000814, "in", 0xA460, 0x40, ""}, {0.000001628, "out", 0x77, 0x36, ""},
        {0.000002442, "vec", 9, 0, "program-1"}, {1.5, "int", 9, 0, ""}, {1.5, "key", 0x1E, 0, ""},
        {123456.0, "vec", 8, 0, "system"}, {3.0, "sigint", 0, 0, ""},
    };
    for (size_t i = 0; i < t.events.size(); i++) {
        const trace_event& e = t.events[i];
        EXPECT_DOUBLE_EQ(e.seconds, want[i].seconds) << i;
        EXPECT_EQ(e.kind, want[i].kind) << i;
        EXPECT_EQ(e.port, want[i].port) << i;
        EXPECT_EQ(e.value, want[i].value) << i;
        EXPECT_EQ(e.handler, want[i].handler) << i;
        EXPECT_EQ(e.system, e.handler == "system") << i;
    }
    EXPECT_EQ(t.events[0].op, "in  a460 40");

    static std::string line; // EXPECT_NONFATAL_FAILURE's statement sees no locals
    for (const char* bad : {
             "     0.000000814 in a460 40\n",       // "in" not padded
             "     0.000000814 out 0077 3\n",       // value of one digit
             "     0.000000814 out 0077 3F\n",      // upper case
             "     0.000000814 out 77 36\n",        // port of two digits
             "     0.000000814 out 0077\n",         // no value
             "     0.000000814 out 0077 36 00\n",   // more after it
             "     0.00000081 out 0077 36\n",       // eight decimals
             "0.000000814 out 0077 36\n",           // not right-aligned
             "     0.000000814 vec 09 program\n",   // handler without its number
             "     0.000000814 vec 09 other\n",
             "     0.000000814 int 9\n",
             "     0.000000814 sigint 02\n",
             "     0.000000814 tick 08\n",          // no such event
             "     0.000000814 out 0077 36\n# late\n", // a header after the first line
         }) {
        line = bad;
        EXPECT_NONFATAL_FAILURE(read_trace(line), "does not parse");
    }
    line = "     0.000000814 out 0077 36";
    EXPECT_NONFATAL_FAILURE(read_trace(line), "has no newline");
}

TEST_F(Trace, UncreatableFileIsABadValue) {
    EXPECT_FALSE(trace_file_open("/nonexistent-dir/t.txt"));
    LurvikRun r = run_lurvik({"/i", "x.wav"}, LurvikOptions().with_env("LURVIK_TRACE=/nonexistent-dir/t.txt"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "lurvik: LURVIK_TRACE: cannot create \"/nonexistent-dir/t.txt\"\n");
}

// Everything a program or the renderer could see of one run.
struct observed {
    std::vector<uint64_t> reads; // each status read: value, then the time after it
    uint64_t frames = 0, underruns = 0;
    uint32_t lost = 0, fifo = 0;
    machine_time end = 0;
    std::vector<int64_t> pcm; // per block: start, period, then its samples
};

// A streaming player's pattern: fill until full (with bytes past full, which
// are lost), start, top up again and again with an idle now and then, hold
// the FIFO in reset for a while (writes dropped), then let it run dry
// (underruns).
observed stream(const char* items, std::string* trace) {
    observed o;
    EXPECT_EQ(machine_init(items, nullptr), 0);
    machine_trace_to_string(trace);
    auto status = [&] {
        uint8_t v = inp(0xA466);
        o.reads.push_back(v);
        o.reads.push_back(machine_now());
        return v;
    };
    uint8_t byte = 0;
    outp(0xA46A, 0x30); // 16-bit, both channels
    outp(0xA468, 0x08); // 44100 Hz, FIFO reset
    outp(0xA468, 0x00);
    while (!(status() & 0x80)) outp(0xA46C, byte++);
    for (int i = 0; i < 5; i++) outp(0xA46C, byte++); // into a full FIFO
    outp(0xA468, 0x80);
    for (int round = 0; round < 300; round++) {
        while (!(status() & 0x80)) outp(0xA46C, byte++);
        if (round % 7 == 0) cpu_idle();
    }
    outp(0xA468, 0x88); // reset while playing: the FIFO empties and refuses bytes
    for (int i = 0; i < 10; i++) outp(0xA46C, byte++);
    status();
    outp(0xA468, 0x80);
    for (int i = 0; i < 10; i++) outp(0xA46C, byte++);
    machine_run_until(machine_now() + TICKS_PER_SECOND / 100);
    status();
    o.frames = machine_pcm86_frames_played();
    o.underruns = machine_pcm86_underruns();
    o.lost = machine_pcm86_bytes_lost();
    o.fifo = machine_pcm86_fifo_bytes();
    o.end = machine_now();
    for (const pcm_block& b : machine_sound_log().pcm) {
        o.pcm.push_back(int64_t(b.start));
        o.pcm.push_back(int64_t(b.period));
        o.pcm.insert(o.pcm.end(), b.frames.begin(), b.frames.end());
    }
    machine_trace_to_string(nullptr);
    return o;
}

// Attaching a trace changes nothing the program or the renderer sees.
TEST(TraceAttached, ChangesNothingSeen) {
    for (const char* items : {"pcm86=0x40", "pcm86=off"}) {
        std::string trace;
        observed fast = stream(items, nullptr);
        observed traced = stream(items, &trace);
        EXPECT_EQ(fast.reads, traced.reads) << items;
        EXPECT_EQ(fast.frames, traced.frames) << items;
        EXPECT_EQ(fast.underruns, traced.underruns) << items;
        EXPECT_EQ(fast.lost, traced.lost) << items;
        EXPECT_EQ(fast.fifo, traced.fifo) << items;
        EXPECT_EQ(fast.end, traced.end) << items;
        EXPECT_EQ(fast.pcm, traced.pcm) << items;
        EXPECT_NE(trace.find(" in  a466 "), std::string::npos) << items;
        EXPECT_NE(trace.find(" out a46c "), std::string::npos) << items;
    }
    // What the board saw, so that the comparison above covers each state.
    observed fast = stream("pcm86=0x40", nullptr);
    EXPECT_EQ(fast.lost, 5u);
    EXPECT_GT(fast.frames, 300u);
    EXPECT_GT(fast.underruns, 0u);
    observed absent = stream("pcm86=off", nullptr);
    EXPECT_EQ(absent.reads[0], 0xFFu);
    EXPECT_EQ(absent.frames, 0u);
}

// A trace attached in the middle of a run sees the accesses from then on,
// and none once it is detached.
TEST(TraceAttached, MidRunSeesTheAccessesFromThenOn) {
    ASSERT_EQ(machine_init(nullptr, nullptr), 0);
    machine_trace_to_string(nullptr);
    outp(0xA46C, 1);
    std::string trace;
    machine_trace_to_string(&trace);
    outp(0xA46C, 2);
    inp(0xA466);
    machine_trace_to_string(nullptr);
    outp(0xA46C, 3);
    inp(0xA466);
    EXPECT_EQ(trace.find(" out a46c 01"), std::string::npos);
    EXPECT_NE(trace.find(" out a46c 02"), std::string::npos);
    EXPECT_NE(trace.find(" in  a466 00"), std::string::npos);
    EXPECT_EQ(trace.find(" out a46c 03"), std::string::npos);
    EXPECT_EQ(machine_pcm86_fifo_bytes(), 3u);
}

} // namespace
