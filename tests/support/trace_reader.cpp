// Test helper: the machine's trace read back. Hand-made rather than stream
// based: one player's run traces some 65,000 lines, and the suite also runs
// unoptimised under the sanitizers.
#include "support/trace_reader.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <charconv>
#include "support/wave_bytes.h"

namespace {

// The next field of 'line' and the rest after its one separating space.
std::string_view next_field(std::string_view& line) {
    // Without a space the whole rest is the field and 'line' becomes empty. Just one space is
    // taken, so a second one stays at the front of 'line'.
    size_t e = line.find(' ');
    std::string_view f = line.substr(0, e);
    line.remove_prefix(e == std::string_view::npos ? line.size() : e + 1);
    return f;
}

// 'digits' lower-case hex digits, nothing else.
bool hex(std::string_view f, size_t digits, unsigned* v) {
    if (f.size() != digits) return false;
    // from_chars would also take upper-case digits, so the alphabet is checked first; after that
    // the conversion of 2 or 4 digits cannot fail.
    for (char c : f)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    std::from_chars(f.data(), f.data() + f.size(), *v, 16);
    return true;
}

// "     0.000000814": right-aligned in 15 columns, nine decimals.
bool time_field(std::string_view& line, double* seconds) {
    // 'b' counts the padding, which the width check below adds to the length of the number.
    size_t b = line.find_first_not_of(' ');
    if (b == std::string_view::npos) return false;
    line.remove_prefix(b);
    std::string_view t = next_field(line);
    size_t dot = t.find('.');
    // In "0.000000814" the dot is at 1 and the length is 11, leaving 11 - 1 - 1 = 9 decimals. The
    // column width is a minimum, so a time with more whole digits passes too.
    if (dot == std::string_view::npos || dot == 0 || t.size() - dot - 1 != 9 || b + t.size() < 15) return false;
    // The one character that is not a digit must be the dot already found, which rules out signs
    // and exponents.
    if (std::count_if(t.begin(), t.end(), [](char c) { return c < '0' || c > '9'; }) != 1) return false;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), *seconds);
    return ec == std::errc() && end == t.data() + t.size();
}

bool parse_event(std::string_view line, trace_event* e) {
    if (!time_field(line, &e->seconds)) return false;
    // Copied before the fields are taken off 'line', so it keeps the double space of "in  a460
    // 40".
    e->op = std::string(line);
    std::string_view kind = next_field(line);
    // 'kind' is set to the literal, not to the slice of the line, so it stays valid after the
    // trace text is gone. An unknown word leaves it empty and ends in the last branch below.
    for (std::string_view k : {"in", "out", "vec", "int", "key", "sigint"})
        if (kind == k) e->kind = k;
    if (e->kind == "in") {
        // "in" is padded to the width of "out": "in  a460 40".
        if (!line.starts_with(' ')) return false;
        line.remove_prefix(1);
    }
    if (e->kind == "in" || e->kind == "out") {
        if (!hex(next_field(line), 4, &e->port) || !hex(next_field(line), 2, &e->value)) return false;
    } else if (e->kind == "vec") {
        if (!hex(next_field(line), 2, &e->port)) return false;
        e->handler = std::string(next_field(line));
        e->system = e->handler == "system";
        unsigned n = 0;
        std::string_view h = e->handler;
        // "program-" is 8 characters and at least one digit must follow up to the end of the
        // field: "program-1" passes, "program-" and "program-1x" do not. The number itself is not
        // kept; the handler string has it.
        bool numbered = h.starts_with("program-") && h.size() > 8 &&
                        std::from_chars(h.data() + 8, h.data() + h.size(), n).ptr == h.data() + h.size();
        if (!e->system && !numbered) return false;
    } else if (e->kind == "int" || e->kind == "key") {
        if (!hex(next_field(line), 2, &e->port)) return false;
    } else if (e->kind != "sigint") {
        return false;
    }
    // Anything left over after the expected fields rejects the line.
    return line.empty();
}

} // namespace

machine_trace read_trace(std::string_view text) {
    machine_trace t;
    // One event per newline is the usual count, so the vector need not grow while a long trace is
    // read.
    t.events.reserve(size_t(std::count(text.begin(), text.end(), '\n')));
    for (size_t number = 1; !text.empty(); number++) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (nl == std::string_view::npos) ADD_FAILURE() << "trace line " << number << " has no newline: " << line;
        // Later '#' lines go on to parse_event, where "#" is no valid time, and so are reported.
        if (number == 1 && line.starts_with('#')) {
            t.header = std::string(line);
            continue;
        }
        // A fresh event for each line, so fields set by a line that fails halfway do not reach the
        // next one.
        trace_event e;
        if (parse_event(line, &e))
            t.events.push_back(std::move(e));
        else
            ADD_FAILURE() << "trace line " << number << " does not parse: \"" << line << "\"";
    }
    return t;
}

machine_trace read_trace_file(const std::string& path) {
    Bytes b = read_host_file(path);
    if (b.empty()) ADD_FAILURE() << "no trace at " << path;
    // The events own their strings or point to literals, so the trace can outlive 'b'.
    machine_trace t = read_trace(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    // A missing or empty file has been reported already and does not fail a second time for its
    // header.
    if (!b.empty() && t.header.empty()) ADD_FAILURE() << "the trace at " << path << " has no header line";
    return t;
}

std::vector<std::string> trace_ops(std::string_view text) {
    std::vector<std::string> ops;
    // The range-for keeps the temporary trace alive for the whole loop, and since it is dropped
    // afterwards its strings can be moved out.
    for (trace_event& e : read_trace(text).events) ops.push_back(std::move(e.op));
    return ops;
}
