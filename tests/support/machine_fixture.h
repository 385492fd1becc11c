// Test helper: a fresh emulated machine per test, its trace captured in memory.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "machine/machine.h"

// Builds the machine from 'items' and 'keys' (null = defaults) with the trace
// attached to 'trace'; fails the test when they do not parse.
void boot_machine(std::string* trace, const char* items = nullptr, const char* keys = nullptr);

// The trace's lines without their time: "out 0077 36", "int 09", ...
std::vector<std::string> trace_ops(const std::string& trace);
// The trace's lines as (time in ticks, rest), the time as printed (ns).
struct trace_line {
    double seconds;
    std::string op;
};
std::vector<trace_line> trace_lines(const std::string& trace);

struct MachineTest : ::testing::Test {
    std::string trace;
    void boot(const char* items = nullptr, const char* keys = nullptr) { boot_machine(&trace, items, keys); }
    void SetUp() override { boot(); }
    void TearDown() override { machine_trace_to_string(nullptr); }
};
