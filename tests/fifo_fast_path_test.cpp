// The -86 FIFO's inline port path: without a trace it must behave exactly as the traced, general path.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "machine/machine.h"
#include "platform/ports.h"

namespace {

// Everything a program or the renderer could see of one run.
struct observed {
    std::vector<uint64_t> reads; // each status read: value, then the time after it
    uint64_t frames = 0, underruns = 0;
    uint32_t lost = 0, fifo = 0;
    machine_time end = 0;
    std::vector<int64_t> pcm; // per block: start, period, then its samples
};

// A streaming player's pattern: fill until full (with bytes past full, which
// are lost), start, top up after each spin, hold the FIFO in reset for a
// while (writes dropped), then let it run dry (underruns).
observed stream(const char* items, std::string* trace) {
    observed o;
    EXPECT_EQ(machine_init(items, nullptr, nullptr), 0);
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

TEST(FifoFastPath, SameAsTracedPath) {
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

// A trace attached in the middle of a run sees the FIFO's accesses from then
// on, and none once it is detached.
TEST(FifoFastPath, TraceAttachedMidRun) {
    ASSERT_EQ(machine_init(nullptr, nullptr, nullptr), 0);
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
