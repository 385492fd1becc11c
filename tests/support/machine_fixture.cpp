// Test helper: a fresh emulated machine per test, its trace captured in memory.
#include "support/machine_fixture.h"
#include <cstdlib>
#include <sstream>

void boot_machine(std::string* trace, const char* items, const char* keys) {
    trace->clear();
    machine_trace_to_string(nullptr);
    ASSERT_EQ(machine_init(items, keys, nullptr), 0) << (items ? items : "") << " / " << (keys ? keys : "");
    machine_trace_to_string(trace);
}

std::vector<trace_line> trace_lines(const std::string& trace) {
    std::vector<trace_line> out;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t start = line.find_first_not_of(' ');
        size_t space = line.find(' ', start);
        out.push_back({std::strtod(line.substr(start, space - start).c_str(), nullptr), line.substr(space + 1)});
    }
    return out;
}

std::vector<std::string> trace_ops(const std::string& trace) {
    std::vector<std::string> ops;
    for (const trace_line& l : trace_lines(trace)) ops.push_back(l.op);
    return ops;
}
