// Test helper: a fresh emulated machine per test, its trace captured in memory.
#include "support/machine_fixture.h"

void boot_machine(std::string* trace, const char* items, const char* keys) {
    trace->clear();
    machine_trace_to_string(nullptr);
    ASSERT_EQ(machine_init(items, keys), 0) << (items ? items : "") << " / " << (keys ? keys : "");
    machine_trace_to_string(trace);
}
