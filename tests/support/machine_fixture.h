// Test helper: a fresh emulated machine per test, its trace captured in memory.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "machine/machine.h"
#include "support/trace_reader.h"

// Builds the machine from 'items' and 'keys' (null = defaults) with the trace
// attached to 'trace'; fails the test when they do not parse.
void boot_machine(std::string* trace, const char* items = nullptr, const char* keys = nullptr);


struct MachineTest : ::testing::Test {
    std::string trace;
    void boot(const char* items = nullptr, const char* keys = nullptr) { boot_machine(&trace, items, keys); }
    void SetUp() override { boot(); }
    void TearDown() override { machine_trace_to_string(nullptr); }
};
