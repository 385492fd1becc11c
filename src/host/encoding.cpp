// Code page 932 <-> UTF-8 tables, built once from glibc's iconv, and the escape.
#include "host/encoding.h"
#include <iconv.h>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const unsigned ESC_LEAD = 0xF0, ESC_LEAD_LAST = 0xF2, ESC_TRAIL = 0x80, ESC_PER_LEAD = 125;
const uint32_t NONE = 0xFFFFFFFF;

struct tables {
    std::vector<uint32_t> to_unicode; // CP932 code (byte, or lead << 8 | trail) -> code point, NONE
    std::vector<uint16_t> to_cp932;   // BMP code point -> CP932 code that reads back as it, 0 = none
};

bool trail_byte(unsigned c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

uint32_t convert_one(iconv_t cd, const char* in, size_t n) {
    char* src = const_cast<char*>(in);
    unsigned char out[8];
    char* dst = reinterpret_cast<char*>(out);
    size_t left = n, room = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &src, &left, &dst, &room) == size_t(-1) || left != 0 || room != 4) return NONE;
    return uint32_t(out[0]) << 24 | uint32_t(out[1]) << 16 | uint32_t(out[2]) << 8 | out[3];
}

// The code iconv itself picks for 'u', when several CP932 codes read as it.
unsigned preferred_code(iconv_t back, uint32_t u) {
    unsigned char in[4] = {(unsigned char)(u >> 24), (unsigned char)(u >> 16), (unsigned char)(u >> 8),
                           (unsigned char)u};
    char* src = reinterpret_cast<char*>(in);
    char out[4];
    char* dst = out;
    size_t left = 4, room = sizeof out;
    iconv(back, nullptr, nullptr, nullptr, nullptr);
    if (iconv(back, &src, &left, &dst, &room) == size_t(-1)) return 0;
    size_t n = sizeof out - room;
    if (n == 1) return (unsigned char)out[0];
    if (n == 2) return (unsigned char)out[0] << 8 | (unsigned char)out[1];
    return 0;
}

tables build_tables() {
    tables t;
    t.to_unicode.assign(65536, NONE);
    t.to_cp932.assign(65536, 0);
    iconv_t cd = iconv_open("UTF-32BE", "CP932");
    iconv_t back = iconv_open("CP932", "UTF-32BE");
    auto add = [&](unsigned code, uint32_t u) {
        t.to_unicode[code] = u;
        if (u > 0xFFFF) return;
        unsigned have = t.to_cp932[u];
        if (have == 0 && !(u == 0 && code != 0)) {
            t.to_cp932[u] = uint16_t(code);
        } else if (have != code && preferred_code(back, u) == code) {
            t.to_cp932[u] = uint16_t(code);
        }
    };
    for (unsigned b = 0; b < 0x80; b++) add(b, b); // CP932 keeps ASCII as it is, 0x5C and 0x7E included
    if (cd != iconv_t(-1)) {
        for (unsigned b = 0x80; b < 0x100; b++) {
            if (cp932_lead((unsigned char)b)) continue;
            char in[1] = {char(b)};
            uint32_t u = convert_one(cd, in, 1);
            if (u != NONE) add(b, u);
        }
        for (unsigned lead = 0x81; lead <= 0xFC; lead++) {
            if (!cp932_lead((unsigned char)lead)) continue;
            for (unsigned trail = 0x40; trail <= 0xFC; trail++) {
                if (!trail_byte(trail)) continue;
                char in[2] = {char(lead), char(trail)};
                uint32_t u = convert_one(cd, in, 2);
                if (u != NONE) add(lead << 8 | trail, u);
            }
        }
        iconv_close(cd);
    }
    if (back != iconv_t(-1)) iconv_close(back);
    return t;
}

const tables& the_tables() {
    static const tables t = build_tables();
    return t;
}

bool control_byte(unsigned char b) { return b < 0x20 || b == 0x7F; }

void put_escape(std::string& out, unsigned char b) {
    out += char(ESC_LEAD + b / ESC_PER_LEAD);
    out += char(ESC_TRAIL + b % ESC_PER_LEAD);
}

// The host byte of an escape code, or -1 when lead/trail are not one.
int escaped_byte(unsigned lead, unsigned trail) {
    if (lead < ESC_LEAD || lead > ESC_LEAD_LAST || trail < ESC_TRAIL || trail > 0xFC) return -1;
    unsigned b = (lead - ESC_LEAD) * ESC_PER_LEAD + (trail - ESC_TRAIL);
    return b < 256 ? int(b) : -1;
}

// One UTF-8 sequence at s[0..n): its length and code point, or 0 when it is
// not valid (overlong forms, surrogates and values past U+10FFFF are not).
size_t utf8_decode(const unsigned char* s, size_t n, uint32_t* cp) {
    unsigned c = s[0];
    size_t len;
    uint32_t u, min;
    if (c >= 0xC2 && c <= 0xDF) len = 2, u = c & 0x1F, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, u = c & 0x0F, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, u = c & 0x07, min = 0x10000;
    else return 0;
    if (n < len) return 0;
    for (size_t i = 1; i < len; i++) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        u = u << 6 | (s[i] & 0x3F);
    }
    if (u < min || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return 0;
    *cp = u;
    return len;
}

void utf8_encode(std::string& out, uint32_t u) {
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xC0 | u >> 6);
        out += char(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += char(0xE0 | u >> 12);
        out += char(0x80 | (u >> 6 & 0x3F));
        out += char(0x80 | (u & 0x3F));
    } else {
        out += char(0xF0 | u >> 18);
        out += char(0x80 | (u >> 12 & 0x3F));
        out += char(0x80 | (u >> 6 & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
}

} // namespace

enum { AS_TEXT, AS_NAME, AS_OPTION };

// HT, LF, VT, FF and CR: the white space that the program's number reading
// skips, as "%ld" does.
static bool space_control(unsigned char b) { return b >= '\t' && b <= '\r'; }

static std::string to_cp932(std::string_view host, int as) {
    bool name = as == AS_NAME;
    const auto* s = reinterpret_cast<const unsigned char*>(host.data());
    size_t n = host.size();
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        if (s[i] < 0x80) {
            // A control character in a name would reach the console as a
            // terminal control: it is carried escaped, and shown visibly.
            // An option's white space reaches the program as typed.
            bool escape = control_byte(s[i]) && !(as == AS_OPTION && space_control(s[i]));
            if (escape || (name && (s[i] == '\\' || s[i] == ':'))) put_escape(out, s[i]);
            else out += char(s[i]);
            i++;
            continue;
        }
        uint32_t u = 0;
        size_t len = utf8_decode(s + i, n - i, &u);
        // The tables are built on the first text that is not ASCII: most runs
        // never need them (building them costs about a millisecond).
        unsigned code = len && u <= 0xFFFF ? the_tables().to_cp932[u] : 0;
        if (code >= 0x100 && (code >> 8) >= ESC_LEAD && (code >> 8) <= ESC_LEAD_LAST) code = 0; // would read as an escape
        if (code >= 0x100) {
            out += char(code >> 8);
            out += char(code & 0xFF);
        } else if (code >= 0x80) {
            out += char(code);
        } else {
            // Not valid UTF-8 (one byte), or no exact CP932 form (every byte of it).
            size_t take = len ? len : 1;
            for (size_t k = 0; k < take; k++) put_escape(out, s[i + k]);
            len = take;
        }
        i += len;
    }
    return out;
}

std::string host_to_cp932(std::string_view host) { return to_cp932(host, AS_TEXT); }

std::string host_name_to_cp932(std::string_view name) { return to_cp932(name, AS_NAME); }

std::string host_option_to_cp932(std::string_view option) { return to_cp932(option, AS_OPTION); }

// Shared walk of CP932 text: 'plain' decides what a character that is not an
// escape becomes, 'escaped' what the host byte of an escape code becomes.
template <class Plain, class Escaped>
static std::string walk_cp932(std::string_view text, Plain plain, Escaped escaped) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    std::string out;
    out.reserve(n + n / 2);
    for (size_t i = 0; i < n;) {
        unsigned c = s[i];
        if (c < 0x80) {
            out += char(c);
            i++;
        } else if (cp932_lead((unsigned char)c) && i + 1 < n && trail_byte(s[i + 1])) {
            int b = escaped_byte(c, s[i + 1]);
            if (b >= 0) escaped(out, (unsigned char)b);
            else plain(out, c << 8 | s[i + 1], s + i, 2);
            i += 2;
        } else {
            plain(out, c, s + i, 1);
            i++;
        }
    }
    return out;
}

// How a byte that is no character shows: the one visible form of every text
// that reaches the user (host/encoding.h).
static void show_control(std::string& out, unsigned char b, bool utf8) {
    // The Control Pictures block: U+2400 + byte for C0, U+2421 for DEL.
    if (utf8) utf8_encode(out, b == 0x7F ? 0x2421 : 0x2400 + b);
    else out += '?';
}

static void show_no_character(std::string& out, size_t bytes, bool utf8) {
    for (size_t k = 0; k < bytes; k++) {
        if (utf8) utf8_encode(out, 0xFFFD);
        else out += '?';
    }
}

static void utf8_plain(std::string& out, unsigned code, const unsigned char* raw, size_t len) {
    uint32_t u = the_tables().to_unicode[code];
    if (u != NONE) utf8_encode(out, u);
    else out.append(reinterpret_cast<const char*>(raw), len);
}

static void raw_plain(std::string& out, unsigned, const unsigned char* raw, size_t len) {
    out.append(reinterpret_cast<const char*>(raw), len);
}

static void host_byte(std::string& out, unsigned char b) { out += char(b); }

std::string cp932_to_utf8(std::string_view text) { return walk_cp932(text, utf8_plain, host_byte); }

std::string cp932_unescape(std::string_view text) { return walk_cp932(text, raw_plain, host_byte); }

std::string cp932_for_console(std::string_view text, bool utf8, bool terminal) {
    auto escaped = [utf8](std::string& out, unsigned char b) {
        if (control_byte(b)) show_control(out, b, utf8);
        else out += char(b);
    };
    if (utf8) {
        return walk_cp932(
            text,
            [](std::string& out, unsigned code, const unsigned char*, size_t len) {
                uint32_t u = the_tables().to_unicode[code];
                if (u != NONE) utf8_encode(out, u);
                else show_no_character(out, len, true);
            },
            escaped);
    }
    if (!terminal) return walk_cp932(text, raw_plain, escaped);
    return walk_cp932(
        text,
        [](std::string& out, unsigned code, const unsigned char* raw, size_t len) {
            if (code < 0x80 || the_tables().to_unicode[code] != NONE) out.append(reinterpret_cast<const char*>(raw), len);
            else show_no_character(out, len, false);
        },
        escaped);
}

std::string host_text_shown(std::string_view text, size_t max_chars) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size(), chars = 0;
    std::string out;
    for (size_t i = 0; i < n; chars++) {
        if (chars == max_chars) {
            out += "...";
            break;
        }
        uint32_t u = 0;
        size_t len = s[i] < 0x80 ? 1 : utf8_decode(s + i, n - i, &u);
        if (s[i] < 0x80) {
            if (control_byte(s[i])) show_control(out, s[i], true);
            else out += char(s[i]);
        } else if (len == 0 || u < 0xA0) {
            // Not UTF-8 (one byte at a time), or a C1 control: a terminal may act on U+009B.
            show_no_character(out, 1, true);
            len = len ? len : 1;
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    return out;
}

std::string cp932_fold(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); i++) {
        auto c = (unsigned char)out[i];
        if (c >= 'A' && c <= 'Z') {
            out[i] = char(c + 0x20);
        } else if (cp932_lead(c)) {
            if (i + 1 >= out.size()) break;
            auto next = (unsigned char)out[i + 1];
            if (c == 0x82 && next >= 0x60 && next <= 0x79) out[i + 1] = char(next + 0x21);
            i++;
        }
    }
    return out;
}

size_t cp932_whole_prefix(std::string_view text) {
    size_t i = 0, n = text.size();
    while (i < n) {
        if (cp932_lead((unsigned char)text[i])) {
            if (i + 1 >= n) return i;
            i += 2;
        } else {
            i++;
        }
    }
    return n;
}
