// Host terminal bytes to PC-98 keyboard codes (the codes the PC-9801 keyboard
// sends, on its JIS layout: ESC 00, 1-0 01-0A, Q-P 10-19, A-L 1D-25, Z-M
// 29-2F, SPACE 34, arrows 3A-3D, STOP 60, f1-f10 62-6B, SHIFT 70, CTRL 74),
// but for the host's own keys (host/keymap.h): Space, Right, Up, 9 and 0.
#include "host/keymap.h"
#include <cstring>

constexpr uint8_t NONE = 0xFF;

struct ascii_key {
    uint8_t code;  // PC-98 make code, NONE when the character has no key
    bool shift;    // SHIFT held for it
};

// Printable ASCII 0x20-0x7E on the PC-98's JIS layout.
static const ascii_key ASCII_KEYS[95] = {
    {0x34, false}, {0x01, true},  {0x02, true},  {0x03, true},  {0x04, true},  {0x05, true},  // space ! " # $ %
    {0x06, true},  {0x07, true},  {0x08, true},  {0x09, true},  {0x27, true},  {0x26, true},  // & ' ( ) * +
    {0x30, false}, {0x0B, false}, {0x31, false}, {0x32, false},                              // , - . /
    {0x0A, false}, {0x01, false}, {0x02, false}, {0x03, false}, {0x04, false},               // 0-4
    {0x05, false}, {0x06, false}, {0x07, false}, {0x08, false}, {0x09, false},               // 5-9
    {0x27, false}, {0x26, false}, {0x30, true},  {0x0B, true},  {0x31, true},  {0x32, true}, // : ; < = > ?
    {0x1A, false},                                                                           // @
    {0x1D, true}, {0x2D, true}, {0x2B, true}, {0x1F, true}, {0x12, true}, {0x20, true},      // A-F
    {0x21, true}, {0x22, true}, {0x17, true}, {0x23, true}, {0x24, true}, {0x25, true},      // G-L
    {0x2F, true}, {0x2E, true}, {0x18, true}, {0x19, true}, {0x10, true}, {0x13, true},      // M-R
    {0x1E, true}, {0x14, true}, {0x16, true}, {0x2C, true}, {0x11, true}, {0x2A, true},      // S-X
    {0x15, true}, {0x29, true},                                                              // Y Z
    {0x1B, false}, {0x0D, false}, {0x28, false}, {0x0C, false}, {0x33, true}, {0x1A, true},  // [ \ ] ^ _ `
    {0x1D, false}, {0x2D, false}, {0x2B, false}, {0x1F, false}, {0x12, false}, {0x20, false}, // a-f
    {0x21, false}, {0x22, false}, {0x17, false}, {0x23, false}, {0x24, false}, {0x25, false}, // g-l
    {0x2F, false}, {0x2E, false}, {0x18, false}, {0x19, false}, {0x10, false}, {0x13, false}, // m-r
    {0x1E, false}, {0x14, false}, {0x16, false}, {0x2C, false}, {0x11, false}, {0x2A, false}, // s-x
    {0x15, false}, {0x29, false},                                                            // y z
    {0x1B, true}, {0x0D, true}, {0x28, true}, {0x0C, true},                                  // { | } ~
};

// Escape sequences: the bytes after ESC, and the key.
struct sequence_key {
    const char* tail;
    uint8_t code;
};

static const sequence_key SEQUENCES[] = {
    {"[B", 0x3D}, {"[D", 0x3B}, {"OB", 0x3D}, {"OD", 0x3B},     // down, left
    {"[C", KEYMAP_SEEK_10}, {"OC", KEYMAP_SEEK_10},             // right, up: the host's seek
    {"[A", KEYMAP_SEEK_60}, {"OA", KEYMAP_SEEK_60},
    {"[H", 0x3E}, {"OH", 0x3E}, {"[1~", 0x3E},                  // Home: HOME/CLR
    {"[F", 0x3F}, {"OF", 0x3F}, {"[4~", 0x3F},                  // End: HELP
    {"[2~", 0x38}, {"[3~", 0x39},                               // INS, DEL
    {"[5~", 0x37}, {"[6~", 0x36},                               // PgUp: ROLL DOWN, PgDn: ROLL UP
    {"OP", 0x62}, {"OQ", 0x63}, {"OR", 0x64}, {"OS", 0x65},     // f1-f4
    {"[11~", 0x62}, {"[12~", 0x63}, {"[13~", 0x64}, {"[14~", 0x65},
    {"[15~", 0x66}, {"[17~", 0x67}, {"[18~", 0x68}, {"[19~", 0x69}, {"[20~", 0x6A}, {"[21~", 0x6B}, // f5-f10
    {"[57362u", PC98_STOP},                                     // Pause (kitty keyboard protocol)
    {"[P", PC98_STOP},                                          // Pause/Break where the terminal sends it
};

static void key(std::vector<uint8_t>& codes, uint8_t code, uint8_t modifier = NONE) {
    if (keymap_is_host(code)) {
        codes.push_back(code); // one code, no release: the host acts on it once
        return;
    }
    if (modifier != NONE) codes.push_back(modifier);
    codes.push_back(code);
    codes.push_back(code | PC98_RELEASE);
    if (modifier != NONE) codes.push_back(modifier | PC98_RELEASE);
}

// A byte outside an escape sequence.
static void plain_byte(uint8_t b, std::vector<uint8_t>& codes) {
    switch (b) {
    case 0x03: key(codes, PC98_STOP); return;                       // Ctrl-C
    case 0x0D: case 0x0A: key(codes, PC98_RETURN); return;
    case 0x09: key(codes, 0x0F); return;                            // TAB
    case 0x08: case 0x7F: key(codes, 0x0E); return;                 // BS
    case ' ': codes.push_back(KEYMAP_PAUSE); return;                // the host's pause
    case '9': codes.push_back(KEYMAP_GAIN_DOWN); return;            // the host's gain
    case '0': codes.push_back(KEYMAP_GAIN_UP); return;
    case 'q': case 'Q': key(codes, PC98_STOP); return;              // quit, whatever Caps Lock says
    }
    if (b >= 0x20 && b <= 0x7E) {
        const ascii_key& k = ASCII_KEYS[b - 0x20];
        if (k.code != NONE) key(codes, k.code, k.shift ? PC98_SHIFT : NONE);
        return;
    }
    if (b >= 0x01 && b <= 0x1A) key(codes, ASCII_KEYS['a' + b - 1 - 0x20].code, PC98_CTRL); // Ctrl-letter
    // Other control bytes and the bytes of non-ASCII characters have no key.
}

// True when 'p' holds a complete sequence (or one that cannot go on).
static bool sequence_done(const key_parser& p) {
    if (p.count < 2) return false;
    uint8_t intro = p.pending[1];
    if (intro == 'O') return p.count >= 3;
    if (intro != '[') return true;                    // ESC + a key: Alt-key, taken as Esc then the key
    if (p.count < 3) return false;
    uint8_t last = p.pending[p.count - 1];
    return (last >= 0x40 && last <= 0x7E) || p.count == sizeof p.pending;
}

static void finish_sequence(key_parser& p, std::vector<uint8_t>& codes) {
    const char* tail = reinterpret_cast<const char*>(p.pending + 1);
    size_t len = p.count - 1;
    for (const sequence_key& s : SEQUENCES)
        if (std::strlen(s.tail) == len && std::memcmp(s.tail, tail, len) == 0) {
            key(codes, s.code);
            p.count = 0;
            return;
        }
    if (p.pending[1] != '[' && p.pending[1] != 'O') {
        key(codes, PC98_STOP);
        uint8_t next = p.pending[1];
        p.count = 0;
        if (next == 0x1B) {
            p.pending[p.count++] = next; // the next sequence's start
            return;
        }
        plain_byte(next, codes);
        return;
    }
    p.count = 0; // a sequence of a key the PC-98 does not have
}

void keymap_feed(key_parser& p, const uint8_t* bytes, size_t n, int64_t now_ns, std::vector<uint8_t>& codes) {
    for (size_t i = 0; i < n; i++) {
        uint8_t b = bytes[i];
        if (p.count > 0) {
            p.pending[p.count++] = b;
            if (sequence_done(p)) finish_sequence(p, codes);
            continue;
        }
        if (b == 0x1B) {
            p.pending[0] = b;
            p.count = 1;
            p.since_ns = now_ns;
            continue;
        }
        plain_byte(b, codes);
    }
}

void keymap_idle(key_parser& p, int64_t now_ns, std::vector<uint8_t>& codes) {
    if (p.count == 0 || now_ns - p.since_ns < KEYMAP_ESC_TIMEOUT_NS) return;
    // The rest never came: a lone Esc (the start of a sequence cut short is
    // dropped with it).
    p.count = 0;
    key(codes, PC98_STOP);
}
