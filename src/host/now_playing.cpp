// The title of the file that plays, and the host line under the status line, from the program's opens and the pump.
#include "host/now_playing.h"
#include <cstdio>
#include <string>
#include <vector>
#include "host/clock.h"
#include "host/encoding.h"
#include "host/status_line.h"
#include "host/title.h"
#include "machine/machine.h"

static std::string name_;           // CP932: the last part of the path opened last
static machine_time opened_at_ = 0;
static bool playing_ = false;
static bool paused_ = false;
static double gain_db_ = 0;
static uint64_t opens_ = 0;         // opens so far: a new one is a new title
static int64_t length_s_ = -1;      // the file's length in seconds from its header, -1 unknown
static machine_sound_path path_{MACHINE_SOUND_NONE, 0, -1}; // the sound device heard last since the open
// What the title and the host line last shown were made of (opens_ 0:
// none shown): the pump comes 200 times a second of emulated time, the
// text changes once.
static uint64_t shown_open_ = 0;
static uint64_t shown_seconds_ = 0;
static bool shown_paused_ = false;
static double shown_gain_ = 0;
// The console, as the platform writes it.
static bool (*console_cp932_)() = nullptr;
static std::string (*console_text_)(const char*, size_t) = nullptr;

// The part after the last "\", "/" or ":", read a character at a time: the
// second byte of a double-byte character may be 0x5C.
static std::string last_part(const char* path) {
    const char* start = path;
    for (const char* p = path; *p; p++) {
        if (cp932_lead(static_cast<unsigned char>(*p)) && p[1]) {
            p++;
            continue;
        }
        if (*p == '\\' || *p == '/' || *p == ':') start = p + 1;
    }
    return start;
}

static std::string path_words() {
    char t[64];
    switch (path_.device) {
    case MACHINE_SOUND_PCM86:
        std::snprintf(t, sizeof t, "PC-9801-86 board, %u Hz", unsigned(path_.rate));
        return t;
    case MACHINE_SOUND_BEEPER:
        // Mode 0 is the pulse-width player's one-shot pulse; the one-bit
        // methods switch the beeper line with the counter left running.
        return path_.beeper_mode == 0 ? "beeper, pulse-width" : "beeper, one-bit";
    case MACHINE_SOUND_SSG:
        return "SSG";
    default:
        return "";
    }
}

static void host_line(uint64_t s) {
    std::string line = "  " + host_clock_text(s);
    if (length_s_ >= 0) line += " / " + host_clock_text(uint64_t(length_s_));
    std::string words = path_words();
    if (!words.empty()) line += "  " + words;
    char gain[40];
    std::snprintf(gain, sizeof gain, "  gain %+g dB", gain_db_ == 0 ? 0.0 : gain_db_);
    line += gain;
    if (paused_) line += "  paused";
    // The keys in as many words as the width leaves room for.
    static const std::vector<std::string> KEYS = {
        "  Space pause  S skip  q stop  Right +10 s  Up +60 s  9/0 gain",
        "  Space pause  S skip  q stop  Right/Up seek  9/0 gain",
        "  Space S q Right Up 9 0",
        "  keys: --help",
    };
    status_line_set_host(line, KEYS);
}

static void show(machine_time now) {
    bool titles = title_wanted(), line = status_line_active();
    if (!playing_ || (!titles && !line)) return;
    uint64_t s = now > opened_at_ ? (now - opened_at_) / TICKS_PER_SECOND : 0;
    if (shown_open_ == opens_ && shown_seconds_ == s && shown_paused_ == paused_ && shown_gain_ == gain_db_) return;
    shown_open_ = opens_;
    shown_seconds_ = s;
    shown_paused_ = paused_;
    shown_gain_ = gain_db_;
    if (line) {
        machine_sound_path p = machine_sound_in_use();
        if (p.device != MACHINE_SOUND_NONE) path_ = p;
        host_line(s);
    }
    if (!titles || !console_cp932_ || !console_text_) return;
    // The dash is U+2014; a Shift-JIS console gets a plain hyphen, which
    // reads the same in every code page.
    std::string text = console_cp932_() ? "lurvik - " : "lurvik \xE2\x80\x94 ";
    text += console_text_(name_.data(), name_.size());
    text += " " + host_clock_text(s);
    if (paused_) text += " paused";
    title_show(text);
}

void now_playing_init(bool (*console_cp932)(), std::string (*console_text)(const char*, size_t)) {
    console_cp932_ = console_cp932;
    console_text_ = console_text;
}

void now_playing_opened(const char* dos_path, int64_t seconds) {
    name_ = last_part(dos_path);
    opened_at_ = machine_now();
    opens_++;
    path_ = {MACHINE_SOUND_NONE, 0, -1};
    length_s_ = seconds;
}

void now_playing_playing(bool on) {
    playing_ = on;
    show(machine_now());
}

void now_playing_paused(bool on) {
    paused_ = on;
    show(machine_now());
}

void now_playing_set_gain(double db) {
    gain_db_ = db;
    show(machine_now());
}

void now_playing_tick(machine_time now) {
    status_line_pump();
    title_pump();
    show(now);
}
