// Host terminal bytes to PC-98 keyboard codes: each key becomes its make code
// and then its release (the code with bit 7 set), inside SHIFT or CTRL when the
// host character needs them. Esc, Ctrl-C, Pause/Break and q all give STOP
// (a PC keyboard has no STOP key). Space (pause), Right and Up (seek on 10 s
// and 60 s, as mpv's keys), 9 and 0 (gain down and up) are the host's own:
// they give the KEYMAP_ codes below, which never reach the emulated keyboard.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint8_t PC98_ESC = 0x00;
constexpr uint8_t PC98_S = 0x1E;
constexpr uint8_t PC98_RETURN = 0x1C;
constexpr uint8_t PC98_STOP = 0x60;
constexpr uint8_t PC98_SHIFT = 0x70;
constexpr uint8_t PC98_CTRL = 0x74;
constexpr uint8_t PC98_RELEASE = 0x80;

// Not PC-98 codes: this map sends no make code above 0x74 (CTRL), so no
// release above 0xF4 either. The host's keys: Space pauses and resumes the
// run; Right and Up seek on; 9 and 0 turn the gain down and up.
constexpr uint8_t KEYMAP_PAUSE = 0xFF;
constexpr uint8_t KEYMAP_SEEK_10 = 0xFE;
constexpr uint8_t KEYMAP_SEEK_60 = 0xFD;
constexpr uint8_t KEYMAP_GAIN_DOWN = 0xFC;
constexpr uint8_t KEYMAP_GAIN_UP = 0xFB;
constexpr bool keymap_is_host(uint8_t code) { return code >= KEYMAP_GAIN_UP; }

// A lone Esc waits this long for the rest of an escape sequence.
constexpr int64_t KEYMAP_ESC_TIMEOUT_NS = 30'000'000;

struct key_parser {
    uint8_t pending[32]; // an escape sequence still arriving
    size_t count = 0;
    int64_t since_ns = 0; // when its first byte came
};

// Takes 'n' bytes that arrived at 'now_ns' and appends the codes of every
// complete key to 'codes'.
void keymap_feed(key_parser& p, const uint8_t* bytes, size_t n, int64_t now_ns, std::vector<uint8_t>& codes);
// With no more bytes: a lone Esc older than the timeout is the Esc key.
void keymap_idle(key_parser& p, int64_t now_ns, std::vector<uint8_t>& codes);
