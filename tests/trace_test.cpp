// The trace's lines: times, accesses, vectors, interrupts and keys, in a stable format.
#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <string>
#include "machine/machine.h"
#include "platform/ports.h"
#include "support/machine_fixture.h"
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
    for (const trace_line& l : trace_lines(trace)) {
        char t[32];
        std::snprintf(t, sizeof t, "%.6f ", l.seconds);
        lines.push_back(t + l.op);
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
    ASSERT_EQ(machine_init(nullptr, nullptr, path.c_str()), 0);
    outp(0x5F, 0);
    machine_finish();
    Bytes b = read_host_file(path);
    std::string text(b.begin(), b.end());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0], '#');
    EXPECT_NE(text.find("\n     0.000000000 out 005f 00\n"), std::string::npos);
}

TEST_F(Trace, UncreatableFileIsABadValue) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(machine_init(nullptr, nullptr, "/nonexistent-dir/t.txt"), 2);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("LURVIK_TRACE"), std::string::npos);
}

} // namespace
