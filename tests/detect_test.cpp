// Sound board detection against the emulated machine, checked on the trace; and the start-up it drives.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include "app/detect.h"
#include "machine/machine.h"
#include "support/machine_fixture.h"
#include "support/run_lurvik.h"
#include "support/wave_bytes.h"

namespace {

// Gives the tests that call the detection functions in this process a machine to boot from an item
// string and the port trace they check; the DetectStartup tests run the executable instead.
struct Detect : MachineTest {};

// The trace of one probe at 'base' that reads back 'answer'.
std::vector<std::string> probe_ops(uint16_t base, uint8_t answer) {
    char b[16], d[16], in[24];
    // At base 0x188 and answer 0xBF the list has 11 entries: "out 0188 07", four writes to port
    // 5A, "out 018a bf", four more, then "in  018a bf".
    std::snprintf(b, sizeof b, "out %04x 07", base);
    std::snprintf(d, sizeof d, "out %04x bf", base + 2);
    // Entries are compared as whole strings, so the two spaces after "in" and the hex widths must
    // match the trace's own layout.
    std::snprintf(in, sizeof in, "in  %04x %02x", base + 2, answer);
    std::vector<std::string> ops = {b};
    for (int i = 0; i < 4; i++) ops.push_back("out 005a 00");
    ops.push_back(d);
    for (int i = 0; i < 4; i++) ops.push_back("out 005a 00");
    ops.push_back(in);
    return ops;
}

TEST_F(Detect, Pcm86IdNibble) {
    struct id_case {
        const char* items;
        int present;
    };
    // The high digit of the id decides: 1, 4 and 5 count as a board, 0, 6 and F do not, and 0x40
    // and 0x5F show that the low digit may vary.
    const id_case cases[] = {
        {"pcm86=0x40", 1}, {"pcm86=0x5F", 1}, {"pcm86=0x10", 1}, {"pcm86=0x00", 0},
        {"pcm86=0x60", 0}, {"pcm86=0xFF", 0}, {"pcm86=off", 0},
    };
    for (const id_case& c : cases) {
        boot(c.items);
        EXPECT_EQ(pcm86_present(), c.present) << c.items;
        std::vector<std::string> ops = trace_ops(trace);
        // Detection is a single read, with no write to the port, whether or not the board is
        // there.
        ASSERT_EQ(ops.size(), 1u) << c.items;
        // Only the direction and port are compared, because the value read differs from case to
        // case.
        EXPECT_EQ(ops[0].substr(0, 8), "in  a460") << c.items;
    }
}

TEST_F(Detect, FirstChipWinsAndLaterBasesAreUntouched) {
    boot("fm=0x188+0x288");
    EXPECT_EQ(fm_find(), 0x188);
    // Comparing the whole trace also proves that nothing touched 0x288, although a chip answers
    // there.
    EXPECT_EQ(trace_ops(trace), probe_ops(0x188, 0xBF));
}

TEST_F(Detect, ChipAtALaterBase) {
    const uint16_t bases[] = {0x288, 0x88};
    for (uint16_t base : bases) {
        char items[16];
        std::snprintf(items, sizeof items, "fm=0x%x", base);
        boot(items);
        EXPECT_EQ(fm_find(), base) << items;
        // A base without a chip reads back 0xFF, and the search then moves on. A chip at 0x288
        // therefore costs two probes (22 entries), and one at 0x88 costs three (33).
        std::vector<std::string> want = probe_ops(0x188, 0xFF);
        if (base == 0x88) {
            std::vector<std::string> second = probe_ops(0x288, 0xFF);
            want.insert(want.end(), second.begin(), second.end());
        }
        std::vector<std::string> last = probe_ops(base, 0xBF);
        want.insert(want.end(), last.begin(), last.end());
        EXPECT_EQ(trace_ops(trace), want) << items;
    }
}

TEST_F(Detect, NoChipGivesThreeFullProbesInOrder) {
    boot("fm=off");
    EXPECT_EQ(fm_find(), 0);
    std::vector<std::string> want;
    for (uint16_t base : {0x188, 0x288, 0x88}) {
        std::vector<std::string> one = probe_ops(base, 0xFF);
        want.insert(want.end(), one.begin(), one.end());
    }
    EXPECT_EQ(trace_ops(trace), want);
}

TEST_F(Detect, WrongReadbackCountsAsAbsent) {
    boot("fm=0x188");
    // 0x3F differs from the 0xBF written in the top bit alone, so a chip that answers almost
    // correctly must still be rejected.
    machine_ssg_force_readback(0x188, 0x3F);
    EXPECT_EQ(fm_probe(0x188), 0);
    EXPECT_EQ(fm_find(), 0);
}

// ---- the executable --------------------------------------------------------

Bytes small_wave() { return WaveBytes().riff().fmt(1, 1, 22050, 8).data(Bytes(100, 0x80)).bytes(); }

std::string read_text(const std::string& path) {
    Bytes b = read_host_file(path);
    return std::string(b.begin(), b.end());
}

TEST(DetectStartup, InfoRunTracesTheStartupSequence) {
    TempDir dir;
    dir.write("x.wav", small_wave());
    std::string trace_path = dir.path() + "/trace.txt";
    LurvikRun run = run_lurvik({"/i", "x.wav"}, LurvikOptions().in(dir.path()).with_env("LURVIK_TRACE=" + trace_path));
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> ops = trace_ops(read_text(trace_path));
    // Start-up does more than the id read: it also writes 01 to A460 before the FM search. Because
    // the lists must be equal, the order is fixed and /i may make no other traced access.
    std::vector<std::string> want = {"in  a460 40", "out a460 01"};
    std::vector<std::string> probe = probe_ops(0x188, 0xBF);
    want.insert(want.end(), probe.begin(), probe.end());
    EXPECT_EQ(ops, want);
}

TEST(DetectStartup, MissingBoardsRefusePcmAndPsg) {
    TempDir dir;
    dir.write("x.wav", small_wave());
    struct refusal {
        const char* option;
        const char* message; // in UTF-8 on the test's terminal-less stdout
    };
    const refusal cases[] = {{"/pcm", "PCMボードが搭載されていません\n"},
                             {"/psg", "FM音源ボードが搭載されていません\n"}};
    for (const refusal& c : cases) {
        // With both boards off, each option has to be refused for its own board. Status 1 marks
        // this refusal, while a bad setting gives 2.
        LurvikRun run = run_lurvik({c.option, "x.wav"}, LurvikOptions().in(dir.path()).with_env(
                                                            "LURVIK_MACHINE=pcm86=off,fm=off").with_env("LURVIK_CONSOLE=utf8"));
        EXPECT_EQ(run.status, 1) << c.option;
        EXPECT_EQ(run.out, c.message) << c.option;
    }
}

TEST(DetectStartup, BadMachineItemStopsBeforeAnything) {
    TempDir dir;
    dir.write("x.wav", small_wave());
    // 0x300 is not among the bases that the search tries. The wave file exists, so the failure can
    // only come from the setting.
    LurvikRun run = run_lurvik({"x.wav"}, LurvikOptions().in(dir.path()).with_env("LURVIK_MACHINE=fm=0x300"));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("LURVIK_MACHINE"), std::string::npos);
    EXPECT_NE(run.err.find("fm=0x300"), std::string::npos);
    // One newline means the whole complaint, naming both the variable and the item, fits on a
    // single line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
}

} // namespace
