// LURVIK_OUT's parser: text in, a value or one line of error out.
#include "host/out_spec.h"
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include "host/encoding.h"
#include "machine/text_items.h"

namespace {

// What every error line ends with: the forms, the prefixes from the table.
std::string forms() {
    std::string prefixes;
    for (size_t i = 0; i < SOUND_FORMAT_COUNT; i++) {
        if (i) prefixes += i + 1 == SOUND_FORMAT_COUNT ? " or " : ", ";
        prefixes += SOUND_FORMATS[i].prefix;
    }
    return "use device[:NAME][,buffer=MS], null[,max=SECONDS] or FORMAT:PATH[,rate=N][,max=SECONDS][,bits=16|24|32f], "
           "FORMAT one of " + prefixes + ", each also [,gain=DB]; a PATH ending in / is a folder, for one file per input";
}

struct parse {
    const char* text;
    std::string& error;

    bool bad(const std::string& why) {
        error = "LURVIK_OUT=" + host_text_shown(text) + ": " + why + " (" + forms() + ")";
        return false;
    }
};

// The options that an output takes.
enum { TAKES_RATE = 1, TAKES_MAX = 2, TAKES_BUFFER = 4, TAKES_BITS = 8, TAKES_GAIN = 16 };

struct options {
    int rate = 0;         // 0: not given
    machine_time max = 0; // 0: not given
    int buffer_ms = 0;    // 0: not given
    bool bits_given = false;
    sample_type type = SAMPLE_16;
    bool gain_given = false;
    double gain_db = 0;
};

bool all_digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "NAME=VALUE" with a name of letters: an option, not part of a file name.
bool looks_like_option(const std::string& item) {
    size_t eq = item.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    return std::all_of(item.begin(), item.begin() + long(eq), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Seconds (machine/text_items.h: exact ticks, a fraction of a tick dropped),
// more than 0.
bool parse_max(const std::string& text, machine_time* out) {
    return parse_seconds(text, out) && *out > 0 && *out <= OUT_MAX_SECONDS * TICKS_PER_SECOND;
}

// Decibels: [+|-]DIGITS[.DIGITS], within the range. Checked by hand, so
// that strtod sees no exponent, hex, inf or nan, and a long run of digits
// costs no more than its length.
bool parse_gain(const std::string& text, double* out) {
    size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    size_t digits = 0, dot = std::string::npos;
    for (size_t j = i; j < text.size(); j++) {
        if (text[j] >= '0' && text[j] <= '9') digits++;
        else if (text[j] == '.' && dot == std::string::npos) dot = j;
        else return false;
    }
    if (digits == 0 || dot == text.size() - 1 || dot == i || text.size() > 32) return false;
    *out = std::strtod(text.c_str(), nullptr);
    return *out >= OUT_GAIN_MIN_DB && *out <= OUT_GAIN_MAX_DB;
}

// One "NAME=VALUE" item.
bool apply_option(parse& p, const std::string& item, int takes, options& o) {
    if (item.empty()) return p.bad("an empty item in the option list (two commas together, or one at the end)");
    size_t eq = item.find('=');
    std::string name = item.substr(0, eq), value = eq == std::string::npos ? "" : item.substr(eq + 1);
    if (name == "rate" && (takes & TAKES_RATE)) {
        long r = all_digits(value) && value.size() <= 6 ? std::strtol(value.c_str(), nullptr, 10) : -1;
        if (r < OUT_MIN_RATE || r > OUT_MAX_RATE) return p.bad("the rate must be a number from 8000 to 384000");
        if (o.rate) return p.bad("rate is given twice");
        o.rate = int(r);
        return true;
    }
    if (name == "max" && (takes & TAKES_MAX)) {
        machine_time t;
        if (!parse_max(value, &t)) return p.bad("max must be a number of seconds above 0, at most 10000000");
        if (o.max) return p.bad("max is given twice");
        o.max = t;
        return true;
    }
    if (name == "buffer" && (takes & TAKES_BUFFER)) {
        long ms = all_digits(value) && value.size() <= 4 ? std::strtol(value.c_str(), nullptr, 10) : -1;
        if (ms < DEVICE_BUFFER_MIN_MS || ms > DEVICE_BUFFER_MAX_MS)
            return p.bad("buffer must be a number of milliseconds from 20 to 2000");
        if (o.buffer_ms) return p.bad("buffer is given twice");
        o.buffer_ms = int(ms);
        return true;
    }
    if (name == "bits" && (takes & TAKES_BITS)) {
        bool known = false;
        for (sample_type t : {SAMPLE_16, SAMPLE_24, SAMPLE_32F}) {
            if (value == sample_type_word(t)) {
                o.type = t;
                known = true;
            }
        }
        if (!known) return p.bad("bits must be 16, 24 or 32f");
        if (o.bits_given) return p.bad("bits is given twice");
        o.bits_given = true;
        return true;
    }
    if (name == "gain" && (takes & TAKES_GAIN)) {
        double db;
        if (!parse_gain(value, &db)) return p.bad("gain must be a number of decibels from -40 to +20 (such as -6 or 3.5)");
        if (o.gain_given) return p.bad("gain is given twice");
        o.gain_given = true;
        o.gain_db = db;
        return true;
    }
    return p.bad("\"" + host_text_shown(item) + "\" is not an option here");
}

// A name with options at its end: items after the last commas that are
// empty or look like options. A comma followed by anything else belongs to
// the name.
bool take_trailing_options(parse& p, std::string& name, int takes, options& o) {
    std::vector<std::string_view> items = split_items(name, ',');
    size_t kept = name.size();
    for (size_t i = items.size() - 1; i > 0; i--) {
        std::string item(items[i]);
        if (!item.empty() && !looks_like_option(item)) break;
        if (!apply_option(p, item, takes, o)) return false;
        kept -= item.size() + 1;
    }
    name.erase(kept);
    return true;
}

// Options after commas: 'items' is "" or ",a=1,b=2".
bool take_options(parse& p, std::string_view items, int takes, options& o) {
    if (items.empty()) return true;
    for (std::string_view item : split_items(items.substr(1), ','))
        if (!apply_option(p, std::string(item), takes, o)) return false;
    return true;
}

// A format takes bits= when it stores more than one sample type.
bool takes_bits(const sound_format& f) { return std::popcount(f.sample_types) > 1; }

// The sample types 'f' allows, as bits= words: "16 or 24".
std::string bits_words(const sound_format& f) {
    std::string words;
    for (sample_type t : {SAMPLE_16, SAMPLE_24, SAMPLE_32F}) {
        if (!(f.sample_types & SAMPLE_BIT(t))) continue;
        if (!words.empty()) words += t == SAMPLE_32F || !(f.sample_types & SAMPLE_BIT(SAMPLE_32F)) ? " or " : ", ";
        words += sample_type_word(t);
    }
    return words;
}

// "PREFIX:PATH..." for the row 'named'.
bool parse_file(parse& p, const sound_format& named, const char* rest, out_spec& out) {
    std::string path = rest;
    options o;
    if (!take_trailing_options(p, path, TAKES_RATE | TAKES_MAX | TAKES_BITS | TAKES_GAIN, o)) return false;
    if (path.empty()) return p.bad("no file name");
    out.kind = OUT_FILE;
    out.folder = path.back() == '/';
    // wav: is the plain prefix: a file's own extension may name another format.
    const sound_format* f = &named;
    if (!out.folder && f == &SOUND_FORMATS[0])
        if (const sound_format* by_name = sound_format_by_extension(path)) f = by_name;
    if (o.bits_given && !takes_bits(*f))
        return p.bad(std::string(f->prefix) + " takes no bits= (its encoder takes the samples as they are)");
    if (!(f->sample_types & SAMPLE_BIT(o.type)))
        return p.bad(std::string(f->prefix) + " takes bits=" + bits_words(*f));
    if (f->only_rate && o.rate && o.rate != f->only_rate)
        return p.bad(std::string(f->prefix) + " takes only rate=" + std::to_string(f->only_rate));
    out.format = f;
    out.path = path;
    out.rate = o.rate ? o.rate : f->only_rate ? f->only_rate : OUT_FILE_RATE;
    out.type = o.type;
    out.max = o.max;
    out.gain_db = o.gain_db;
    return true;
}

} // namespace

bool parse_out_spec(const char* text, out_spec& out, std::string& error) {
    out = out_spec{};
    if (!text || !*text) return true;
    parse p{text, error};
    options o;
    if (std::strcmp(text, "null") == 0 || std::strncmp(text, "null,", 5) == 0) {
        if (!take_options(p, text + 4, TAKES_MAX | TAKES_GAIN, o)) return false;
        out.kind = OUT_NULL;
        out.rate = OUT_FILE_RATE;
        out.max = o.max;
        out.gain_db = o.gain_db;
        return true;
    }
    if (std::strcmp(text, "device") == 0 || std::strncmp(text, "device,", 7) == 0 ||
        std::strncmp(text, "device:", 7) == 0) {
        if (text[6] == ':') {
            out.device = text + 7;
            if (!take_trailing_options(p, out.device, TAKES_BUFFER | TAKES_GAIN, o)) return false;
            if (out.device.empty()) return p.bad("no device name (lurvik --list-devices prints them)");
        } else if (!take_options(p, text + 6, TAKES_BUFFER | TAKES_GAIN, o)) {
            return false;
        }
        if (o.buffer_ms) out.buffer_ms = o.buffer_ms;
        out.gain_db = o.gain_db;
        return true;
    }
    if (const char* colon = std::strchr(text, ':'))
        if (const sound_format* f = sound_format_by_prefix(std::string(text, size_t(colon - text))))
            return parse_file(p, *f, colon + 1, out);
    return p.bad("not a sound output");
}
