// LURVIK_OUT's parser on any bytes: a value whose every field is in its
// range and comes from the text, or one line that names the variable and the
// text as host_text_shown shows it (no control byte, at most its first 80
// characters); the same text always parses the same way.
#include <cstring>
#include <string>
#include "fuzz_support.h"
#include "host/encoding.h"
#include "host/out_spec.h"

namespace {

// Compares addresses, not contents, so a copy of a row fails, and so does a null pointer. The
// pointer is never dereferenced here, which lets check_value call this before it reads the
// format's fields.
bool one_of_the_table(const sound_format* f) {
    for (size_t i = 0; i < SOUND_FORMAT_COUNT; i++)
        if (f == &SOUND_FORMATS[i]) return true;
    return false;
}

void check_value(const std::string& text, const out_spec& v) {
    fuzz_check(v.max <= machine_time(OUT_MAX_SECONDS * double(TICKS_PER_SECOND) + 1), "max is at most its limit");
    fuzz_check(v.gain_db >= OUT_GAIN_MIN_DB && v.gain_db <= OUT_GAIN_MAX_DB, "the gain in its range");
    // A gain of 0 passes whether or not the text sets one; any other value needs the option in the
    // text.
    fuzz_check(v.gain_db == 0 || text.find("gain=") != std::string::npos, "a gain comes from the text");
    switch (v.kind) {
    case OUT_DEVICE:
        fuzz_check(v.buffer_ms >= DEVICE_BUFFER_MIN_MS && v.buffer_ms <= DEVICE_BUFFER_MAX_MS, "buffer in its range");
        // 7 is the length of "device:". For a device named Foo, the first 10 characters of the
        // text must be device:Foo. An empty name passes without a look at the text.
        fuzz_check(v.device.empty() || text.compare(0, 7 + v.device.size(), "device:" + v.device) == 0,
                   "the device's name is the text's");
        fuzz_check(v.max == 0, "the device takes no max");
        fuzz_check(v.format == nullptr && v.path.empty(), "the device has no file");
        break;
    case OUT_NULL:
        fuzz_check(text.rfind("null", 0) == 0, "null is named");
        fuzz_check(v.format == nullptr && v.path.empty(), "null has no file");
        break;
    case OUT_FILE: {
        fuzz_check(one_of_the_table(v.format), "the format is a row of the table");
        fuzz_check(!v.path.empty(), "a file has a name");
        // The first colon ends the prefix, so the path may hold more of them. For wav:out.wav the
        // colon is at 3, and the 7 characters from 4 on must be the path; text after the path is
        // not compared.
        size_t colon = text.find(':');
        fuzz_check(colon != std::string::npos && text.compare(colon + 1, v.path.size(), v.path) == 0,
                   "the path is the text's after its prefix");
        std::string prefix = text.substr(0, colon);
        // The first row's prefix may go with another row's format; any other prefix must be the
        // format's own.
        fuzz_check(prefix == v.format->prefix || prefix == SOUND_FORMATS[0].prefix, "the format is the one named");
        fuzz_check(v.folder == (v.path.back() == '/'), "a folder's path ends in /");
        fuzz_check(v.rate >= OUT_MIN_RATE && v.rate <= OUT_MAX_RATE, "the rate in its range");
        // An only_rate of 0 means that the format has no fixed rate.
        fuzz_check(!v.format->only_rate || v.rate == v.format->only_rate, "a format's one rate");
        fuzz_check((v.format->sample_types & SAMPLE_BIT(v.type)) != 0, "a sample type the format takes");
        break;
    }
    default: fuzz_check(false, "a kind of output");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    // The parser gets a C string and sees nothing after the first NUL, so the checks must compare
    // against the same cut text. Without a NUL, substr keeps it all.
    text = text.substr(0, text.find('\0'));
    out_spec v, again;
    std::string error, error_again;
    bool ok = parse_out_spec(text.c_str(), v, error);
    bool ok_again = parse_out_spec(text.c_str(), again, error_again);
    fuzz_check(ok == ok_again && error == error_again, "the same text parses the same way");
    if (!ok) {
        std::string shown = host_text_shown(text);
        fuzz_check(error.rfind("LURVIK_OUT=" + shown + ": ", 0) == 0, "the error names the variable and the text");
        // Read as signed chars, the bytes of UTF-8 text from 0x80 up would be negative and fail
        // the comparison with 0x20.
        for (unsigned char c : error) fuzz_check(c >= 0x20 && c != 0x7F, "the error is one line, with no control byte");
        // 13 is "LURVIK_OUT=" (11) plus ": " (2), so at least one character of reason must follow.
        fuzz_check(error.size() > shown.size() + 13, "the error says why");
        fuzz_check(error.size() < 2 * (4 * SHOWN_MAX_CHARS + 3) + 600, "the error is bounded");
        return 0;
    }
    fuzz_check(error.empty(), "no error for a value");
    fuzz_check(v.kind == again.kind && v.path == again.path && v.rate == again.rate && v.format == again.format &&
                   v.type == again.type && v.max == again.max && v.device == again.device && v.gain_db == again.gain_db,
               "the same value twice");
    check_value(text, v);
    return 0;
}
