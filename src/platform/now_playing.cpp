// The title of the file that plays, from the program's opens and the pump.
#include "platform/now_playing.h"
#include <cstdio>
#include <string>
#include "host/encoding.h"
#include "host/title.h"
#include "machine/machine.h"
#include "platform/console.h"

static std::string name_;           // CP932: the last part of the path opened last
static machine_time opened_at_ = 0;
static bool playing_ = false;
static bool paused_ = false;
static uint64_t opens_ = 0;         // opens so far: a new one is a new title
// What the title last shown was made of (opens_ 0: none shown): the pump
// comes 200 times a second of emulated time, the title changes once.
static uint64_t shown_open_ = 0;
static uint64_t shown_seconds_ = 0;
static bool shown_paused_ = false;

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

static void show(machine_time now) {
    if (!playing_ || !title_wanted()) return;
    uint64_t s = now > opened_at_ ? (now - opened_at_) / TICKS_PER_SECOND : 0;
    if (shown_open_ == opens_ && shown_seconds_ == s && shown_paused_ == paused_) return;
    shown_open_ = opens_;
    shown_seconds_ = s;
    shown_paused_ = paused_;
    char clock[40];
    if (s >= 3600)
        std::snprintf(clock, sizeof clock, " %llu:%02u:%02u", (unsigned long long)(s / 3600), unsigned(s / 60 % 60),
                      unsigned(s % 60));
    else
        std::snprintf(clock, sizeof clock, " %u:%02u", unsigned(s / 60), unsigned(s % 60));
    // The dash is U+2014; a Shift-JIS console gets a plain hyphen, which
    // reads the same in every code page.
    std::string text = console_encoding() == CONSOLE_CP932 ? "lurvik - " : "lurvik \xE2\x80\x94 ";
    text += console_convert(name_.data(), name_.size());
    text += clock;
    if (paused_) text += " paused";
    title_show(text);
}

void now_playing_opened(const char* dos_path) {
    name_ = last_part(dos_path);
    opened_at_ = machine_now();
    opens_++;
}

void now_playing_playing(bool on) {
    playing_ = on;
    show(machine_now());
}

void now_playing_paused(bool on) {
    paused_ = on;
    show(machine_now());
}

void now_playing_tick(machine_time now) { show(now); }
