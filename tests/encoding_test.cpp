// CP932 at the host boundary: conversions both ways, and the exact round trip of any host name.
#include <gtest/gtest.h>
#include <string>
#include "host/encoding.h"

namespace {

std::string hex(const std::string& s) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

} // namespace

// Characters that CP932 holds exactly become their CP932 bytes, and back.
TEST(Encoding, ExactCharacters) {
    struct Case {
        const char* utf8;
        const char* cp932;
    } cases[] = {
        {"song.wav", "song.wav"},
        {"\\~", "\\~"},                                     // CP932 keeps ASCII, 0x5C and 0x7E included
        {"表", "\x95\x5C"},                                 // second byte 0x5C
        {"音楽.wav", "\x89\xB9\x8A\x79.wav"},
        {"ｱｲ", "\xB1\xB2"},                                 // half-width katakana, single bytes
        {"～", "\x81\x60"},                                 // U+FF5E FULLWIDTH TILDE is what 0x8160 reads as
        {"Ａｚ", "\x82\x60\x82\x9A"},
        {"\xEE\x94\x80", "\xF6\xD9"},                       // U+E500, user-defined area outside the escape rows
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(host_to_cp932(c.utf8)), hex(c.cp932)) << c.utf8;
        EXPECT_EQ(cp932_to_utf8(c.cp932), c.utf8) << c.utf8;
    }
}

// Host bytes that CP932 cannot hold exactly are escaped, one code per byte,
// and every one of these names comes back byte for byte.
TEST(Encoding, EveryHostNameRoundTrips) {
    struct Case {
        std::string host;
        size_t escaped_bytes; // how many host bytes had to be escaped
    } cases[] = {
        {"café.wav", 2},                  // é is not in CP932
        {"〜.wav", 3},                    // U+301C WAVE DASH: 0x8160 would read back as U+FF5E
        {"\xff\xfe.wav", 2},              // not UTF-8 at all
        {"a\xe3\x81", 2},                 // a UTF-8 sequence cut short
        {"\xc0\xaf", 2},                  // overlong "/"
        {"\xed\xa0\x80", 3},              // a surrogate
        {"\xee\x80\x80", 3},              // U+E000: CP932 0xF040, a row the escape owns
        {"\xee\x88\xb3", 3},              // U+E233, last code of those rows
        {"😀", 4},                        // beyond the BMP
        {"日本語の曲.wav", 0},
        {std::string("\xf0\x80", 2), 2},  // already looks like an escape code in CP932
    };
    for (const Case& c : cases) {
        std::string dos = host_to_cp932(c.host);
        EXPECT_EQ(cp932_to_utf8(dos), c.host) << c.host;
        if (c.escaped_bytes == 0) {
            EXPECT_EQ(cp932_unescape(dos), dos) << c.host;
        }
        size_t escapes = 0;
        for (size_t i = 0; i + 1 < dos.size(); i++) {
            auto lead = (unsigned char)dos[i];
            if (lead >= 0xF0 && lead <= 0xF2) {
                escapes++;
                i++;
            } else if (cp932_lead(lead)) {
                i++;
            }
        }
        EXPECT_EQ(escapes, c.escaped_bytes) << c.host;
        for (unsigned char b : dos) EXPECT_FALSE(b == '/' || b == '\\') << "escapes hold no separator: " << c.host;
    }
}

// All 256 single host bytes, alone and after a lead-looking byte, round-trip.
TEST(Encoding, AllBytesRoundTrip) {
    for (int b = 0; b < 256; b++) {
        for (std::string prefix : {std::string(), std::string("\x95"), std::string("\xe3")}) {
            std::string host = prefix + char(b) + "x";
            EXPECT_EQ(cp932_unescape(host_to_cp932(host)), host) << b;
        }
    }
}

// Folding lower-cases ASCII and the full-width capitals, never a second byte.
TEST(Encoding, FoldAsTheProgramLowerCases) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"A:\\WAVE\\SONG.WAV", "a:\\wave\\song.wav"},
        {"\x82\x60\x82\x79", "\x82\x81\x82\x9A"},  // Ａ Ｚ -> ａ ｚ
        {"\x83\x41", "\x83\x41"},                  // ア: second byte 'A' stays
        {"\x95\x5C" "A", "\x95\x5C" "a"},
        {"\xF0\x80Z", "\xF0\x80z"},
    };
    for (const Case& c : cases) EXPECT_EQ(hex(cp932_fold(c.in)), hex(c.out)) << c.in;
}

TEST(Encoding, WholePrefix) {
    EXPECT_EQ(cp932_whole_prefix("ab"), 2u);
    EXPECT_EQ(cp932_whole_prefix("a\x95"), 1u);
    EXPECT_EQ(cp932_whole_prefix("a\x95\x5C"), 3u);
    EXPECT_EQ(cp932_whole_prefix("\x95\x95\x95"), 2u);
}

// Control characters in host text become escape codes, so no raw control byte
// reaches the program; the name still comes back byte for byte, and the
// console shows each one visibly. The program's own control bytes (its ESC
// sequences, line feeds) pass through the console as they are.
TEST(Encoding, ControlCharactersAreEscapedAndShownVisibly) {
    for (int b = 0; b < 0x80; b++) {
        bool control = b < 0x20 || b == 0x7F;
        std::string host = std::string("a") + char(b) + "b.wav";
        if (b == 0) host = "ab.wav"; // no host name or argument holds a NUL
        for (const std::string& dos : {host_to_cp932(host), host_name_to_cp932(host)}) {
            for (unsigned char c : dos) EXPECT_FALSE(c < 0x20 || c == 0x7F) << "byte " << b;
            EXPECT_EQ(cp932_to_utf8(dos), host) << "byte " << b;
        }
        if (!control || b == 0) continue;
        std::string dos = host_name_to_cp932(host);
        std::string picture;
        unsigned u = b == 0x7F ? 0x2421 : 0x2400 + unsigned(b); // three UTF-8 bytes: E2 90 xx
        picture += char(0xE0 | u >> 12);
        picture += char(0x80 | (u >> 6 & 0x3F));
        picture += char(0x80 | (u & 0x3F));
        EXPECT_EQ(cp932_for_console(dos, true), "a" + picture + "b.wav") << "byte " << b;
        EXPECT_EQ(cp932_for_console(dos, false), "a?b.wav") << "byte " << b;
    }
    EXPECT_EQ(hex(cp932_for_console("\x1b[s\x1b[u\r\n", true)), hex("\x1b[s\x1b[u\r\n"));
    EXPECT_EQ(hex(cp932_for_console("\x1b[s\x1b[u\r\n", false)), hex("\x1b[s\x1b[u\r\n"));
    // Other escapes still give back their host bytes, and CP932 text converts.
    std::string mixed = host_name_to_cp932("\xff\x1b" "caf\xc3\xa9\\:音.wav");
    EXPECT_EQ(hex(cp932_for_console(mixed, true)), hex("\xff\xe2\x90\x9b" "caf\xc3\xa9\\:音.wav"));
    EXPECT_EQ(hex(cp932_for_console(mixed, false)), hex("\xff?caf\xc3\xa9\\:\x89\xb9.wav"));
}

// The program's bytes that are no CP932 character (single 0x80, 0xA0,
// 0xFD-0xFF, a lead byte with no second) are shown visibly, one sign a byte:
// U+FFFD in UTF-8, "?" on a CP932 terminal. A CP932 console in a file keeps
// them as they are; characters pass everywhere.
TEST(Encoding, ProgramBytesThatAreNoCharacterAreShownVisibly) {
    const std::string R = "\xef\xbf\xbd"; // U+FFFD
    struct Case {
        std::string cp932;
        std::string utf8, terminal, file;
    } cases[] = {
        {"\x80\xa0\xff\xfe", R + R + R + R, "????", "\x80\xa0\xff\xfe"},
        {"\xfd" "a", R + "a", "?a", "\xfd" "a"},
        {"a\x81", "a" + R, "a?", "a\x81"},                                  // a lead byte at the end
        {"\x81\x40\xb1", "\xe3\x80\x80\xef\xbd\xb1", "\x81\x40\xb1", "\x81\x40\xb1"}, // full-width space, ｱ
        {"\x1b[s\r\n", "\x1b[s\r\n", "\x1b[s\r\n", "\x1b[s\r\n"},           // the program's controls pass
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(cp932_for_console(c.cp932, true)), hex(c.utf8)) << hex(c.cp932);
        EXPECT_EQ(hex(cp932_for_console(c.cp932, false, true)), hex(c.terminal)) << hex(c.cp932);
        EXPECT_EQ(hex(cp932_for_console(c.cp932, false, false)), hex(c.file)) << hex(c.cp932);
    }
    // A host name's escaped bytes still go out as the host's bytes.
    std::string name = host_name_to_cp932("caf\xc3\xa9\xff.wav");
    EXPECT_EQ(cp932_for_console(name, true), "caf\xc3\xa9\xff.wav");
    EXPECT_EQ(cp932_for_console(name, false, true), "caf\xc3\xa9\xff.wav");
}

// Host text in a message: visible (controls as their pictures, what is no
// character as U+FFFD) and cut after its first 80 characters.
TEST(Encoding, HostTextShownVisibleAndBounded) {
    const std::string R = "\xef\xbf\xbd";
    std::string a80(80, 'a'), e80;
    for (int i = 0; i < 80; i++) e80 += "é";
    struct Case {
        std::string text, shown;
    } cases[] = {
        {"", ""},
        {"wav:out.wav", "wav:out.wav"},
        {"\x1b[2J\x7f\n", "\xe2\x90\x9b[2J\xe2\x90\xa1\xe2\x90\x8a"},
        {"\xff\xfe\xc3", R + R + R},           // not UTF-8, and a sequence cut short
        {"\xc2\x9b" "1m", R + "1m"},           // a C1 control (CSI) is valid UTF-8 but no character to show
        {"音楽〜é", "音楽〜é"},
        {a80, a80},                            // exactly 80: whole
        {a80 + "b", a80 + "..."},
        {e80 + "é", e80 + "..."},             // characters, not bytes
        {std::string(100000, '\x1b'), [] { std::string s; for (int i = 0; i < 80; i++) s += "\xe2\x90\x9b"; return s + "..."; }()},
    };
    for (const Case& c : cases) EXPECT_EQ(hex(host_text_shown(c.text)), hex(c.shown)) << c.text.substr(0, 20);
}
