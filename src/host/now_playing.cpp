// The title of the file that plays, and the host line under the status line, from the program's opens and the pump.
#include "host/now_playing.h"
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "host/decoded_file.h"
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

static std::string clock_text(uint64_t s) {
    char t[40];
    if (s >= 3600)
        std::snprintf(t, sizeof t, "%llu:%02u:%02u", (unsigned long long)(s / 3600), unsigned(s / 60 % 60),
                      unsigned(s % 60));
    else
        std::snprintf(t, sizeof t, "%u:%02u", unsigned(s / 60), unsigned(s % 60));
    return t;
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
    std::string line = "  " + clock_text(s);
    if (length_s_ >= 0) line += " / " + clock_text(uint64_t(length_s_));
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
    text += " " + clock_text(s);
    if (paused_) text += " paused";
    title_show(text);
}

// Bytes of the presented file at 'pos', from the decoder or the descriptor,
// the stream's own offset untouched.
static size_t read_at(int fd, decoded_file* decoded, int64_t pos, unsigned char* out, size_t n) {
    if (decoded) return decoded_read(decoded, pos, out, n);
    ssize_t k;
    do k = pread(fd, out, n, off_t(pos));
    while (k < 0 && errno == EINTR);
    return k > 0 ? size_t(k) : 0;
}

static uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The length in whole seconds: the "data" chunk's size (at most what the
// file holds after it) over the "fmt " chunk's average bytes per second. A
// bounded walk of the chunks; -1 when either is missing or broken.
static int64_t header_length(int fd, decoded_file* decoded) {
    int64_t size;
    if (decoded) {
        size = decoded_size(decoded);
    } else {
        struct stat st;
        if (fstat(fd, &st) != 0) return -1;
        size = st.st_size;
    }
    unsigned char h[12];
    if (read_at(fd, decoded, 0, h, 12) != 12 || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0)
        return -1;
    uint32_t avg = 0;
    int64_t data = -1;
    int64_t pos = 12;
    for (int chunks = 0; chunks < 64 && pos + 8 <= size; chunks++) {
        unsigned char c[16];
        if (read_at(fd, decoded, pos, c, 8) != 8) return -1;
        uint32_t n = le32(c + 4);
        if (std::memcmp(c, "fmt ", 4) == 0) {
            if (n < 16 || read_at(fd, decoded, pos + 8, c, 16) != 16) return -1;
            avg = le32(c + 8);
        } else if (std::memcmp(c, "data", 4) == 0) {
            int64_t left = size - (pos + 8);
            data = int64_t(n) < left ? int64_t(n) : left;
            break;
        }
        pos += 8 + int64_t(n) + (n & 1);
    }
    if (avg == 0 || data < 0) return -1;
    return data / avg;
}

void now_playing_init(bool (*console_cp932)(), std::string (*console_text)(const char*, size_t)) {
    console_cp932_ = console_cp932;
    console_text_ = console_text;
}

void now_playing_opened(const char* dos_path, int fd, decoded_file* decoded) {
    name_ = last_part(dos_path);
    opened_at_ = machine_now();
    opens_++;
    path_ = {MACHINE_SOUND_NONE, 0, -1};
    length_s_ = fd >= 0 && status_line_active() ? header_length(fd, decoded) : -1;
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
