// Test helper: the machine's trace read back, one event per line, in the
// format src/machine/machine.h documents:
//   "     0.000000814 in  a460 40", "out 0077 36", "vec 09 program-1",
//   "int 09", "key 1e", "sigint", after a file's "# ..." header line.
#pragma once
#include <string>
#include <string_view>
#include <vector>

struct trace_event {
    double seconds = 0;     // the line's time, as printed
    std::string_view kind;  // "in", "out", "vec", "int", "key" or "sigint"
    unsigned port = 0;      // in/out: the port; vec/int: the vector; key: the byte
    unsigned value = 0;     // in/out: the byte
    bool system = false;    // vec: set back to the system's own handler
    std::string handler;    // vec: "system" or "program-N"
    std::string op;         // the line after its time, as printed: "in  a460 40"
};

struct machine_trace {
    std::string header;     // a file's first line, "# ..."; empty when there is none
    std::vector<trace_event> events;
};

// Reads a trace. A line that does not follow the format fails the test and
// is left out: a '#' line anywhere but first, an unknown event, a field that
// is missing, not lower-case hex of its width or followed by more, a time
// without nine decimals, a last line without its newline.
machine_trace read_trace(std::string_view text);
// Reads the trace file at 'path'; a file that is missing or has no header
// line fails the test.
machine_trace read_trace_file(const std::string& path);

// The events' lines without their time: "out 0077 36", "int 09", ...
std::vector<std::string> trace_ops(std::string_view text);
