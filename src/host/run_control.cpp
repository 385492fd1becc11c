// The host keyboard as the PC-98's: terminal bytes to 8251 codes, paced in emulated time.
#include "host/run_control.h"
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>
#include "host/clock.h"
#include "host/keymap.h"
#include "host/now_playing.h"
#include "host/notice.h"
#include "host/renderer.h"
#include "host/terminal.h"
#include "machine/machine.h"

// One code into the 8251 at most this often: the program's handler takes
// each byte long before the next (a real keyboard sends a byte in ~0.5 ms at
// 19200 baud; key repeat is far slower still).
constexpr machine_time KEY_GAP = TICKS_PER_SECOND / 100;

static bool hooked_ = false;
static key_parser parser_;
static std::deque<uint8_t> queue_;      // codes waiting for the 8251
static machine_time next_push_ = 0;     // the earliest time of the next push
static std::vector<uint8_t> codes_;

// The bound on an unpaced run: the program's repeat flag, read at each check.
static const int16_t* repeat_ = nullptr;
static bool bound_reached_ = false;
static machine_time next_stop_ = 0;     // when STOP is pressed again
// STOP again this long after the last one while the run goes on: the
// program may be between files, with no handler of its own to see the key.
constexpr machine_time STOP_AGAIN = TICKS_PER_SECOND / 5;

// Space pauses the run on the host: emulated time stands still and the
// program sees nothing of it. Set by the pause key, cleared by the next one
// or by a key that ends the file (STOP, S) or a SIGINT, which the program is
// to see at once.
static bool paused_ = false;

// Right and Up seek on (renderer_seek): the run goes unpaced and unheard to
// a target this far on, and a press while seeking moves the target on. The
// seek ends there, or at a key that ends the file (STOP, S), a pause, a
// SIGINT, or the end of the file (the program's handler goes).
constexpr machine_time SEEK_SHORT = 10 * TICKS_PER_SECOND, SEEK_LONG = 60 * TICKS_PER_SECOND;
// 9 and 0 turn the gain down and up by this much (renderer_gain_step).
constexpr double GAIN_STEP_DB = 2;
static machine_time now_ = 0;  // the emulated time of the last tick (it stands still while held)
static int sigints_seen_ = 0;
// How many SIGINTs have reached the program's handler, as the platform counts them.
static int (*sigint_count_)() = nullptr;
static int sigint_count() { return sigint_count_ ? sigint_count_() : 0; }

static void on_vector9(bool program_handler) {
    renderer_seek(0);
    terminal_set_raw(program_handler);
    if (!program_handler) {
        // Keys only ever reach the program's own handler.
        queue_.clear();
        parser_ = key_parser{};
    } else {
        // A player starts: the sound device is wanted now.
        renderer_sound_coming();
        now_playing_set_gain(renderer_gain_db());
    }
    now_playing_playing(program_handler);
}

// The terminal is looked at once a millisecond of wall time at most: an
// unpaced run pumps far more often than that.
constexpr int64_t POLL_NS = 1'000'000;
static int64_t last_poll_ns_ = 0;

// What the terminal has typed, into the queue for the 8251; the host's keys
// (pause, seek, gain) stay on the host.
static void take_keys() {
    int64_t wall = host_clock_ns();
    last_poll_ns_ = wall;
    uint8_t buf[64];
    codes_.clear();
    while (size_t n = terminal_read(buf, sizeof buf)) keymap_feed(parser_, buf, n, wall, codes_);
    keymap_idle(parser_, wall, codes_);
    for (uint8_t code : codes_) {
        if (code == KEYMAP_PAUSE) {
            paused_ = !paused_;
            if (paused_) renderer_seek(0);
            continue;
        }
        if (code == KEYMAP_SEEK_10 || code == KEYMAP_SEEK_60) {
            renderer_seek(std::max(now_, renderer_seek_until()) + (code == KEYMAP_SEEK_10 ? SEEK_SHORT : SEEK_LONG));
            continue;
        }
        if (code == KEYMAP_GAIN_DOWN || code == KEYMAP_GAIN_UP) {
            renderer_gain_step(code == KEYMAP_GAIN_UP ? GAIN_STEP_DB : -GAIN_STEP_DB);
            now_playing_set_gain(renderer_gain_db());
            continue;
        }
        if (code == PC98_STOP || code == PC98_S) {
            // The file ends: what the device still holds of it is not heard.
            paused_ = false;
            renderer_seek(0);
            renderer_clear();
        }
        queue_.push_back(code);
    }
}

static int sigints_at_hold_ = 0;

// Asked again and again while the run is held: waits a little for a key.
static bool still_paused() {
    if (sigint_count() != sigints_at_hold_) paused_ = false;
    if (!paused_ || !terminal_wants_raw()) return false;
    terminal_wait(50);
    take_keys();
    return paused_;
}

static void hold() {
    sigints_at_hold_ = sigint_count();
    now_playing_paused(true);
    renderer_hold(still_paused);
    paused_ = false;
    now_playing_paused(false);
}

// An unpaced render that has reached its bound is ended as by STOP: make,
// then release, through the keyboard, again and again until the run ends.
static void check_bound(machine_time now) {
    if (!bound_reached_) {
        machine_time bound = renderer_bound(repeat_ && *repeat_);
        if (bound == 0 || now < bound) return;
        bound_reached_ = true;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", double(bound) / double(TICKS_PER_SECOND));
        notice_say(std::string("lurvik: stopped as by STOP after ") + seconds +
                   " s of sound (the bound of a render to a file or to null; max=SECONDS in LURVIK_OUT sets it)\n");
        next_stop_ = now;
    }
    if (now >= next_stop_ && queue_.empty()) {
        queue_.push_back(PC98_STOP);
        queue_.push_back(PC98_STOP | PC98_RELEASE);
        next_stop_ = now + STOP_AGAIN;
    }
}

// The terminal's keys: looked at once a millisecond at most, or at once when
// the pacing's wait saw one come; a pause holds the run here.
static void keys(bool at_once) {
    if (!terminal_wants_raw()) return;
    if (!at_once && host_clock_ns() - last_poll_ns_ < POLL_NS) return;
    take_keys();
    if (paused_) hold();
}

// The next code into the 8251, KEY_GAP after the one before.
static void push(machine_time now) {
    if (!queue_.empty() && now >= next_push_) {
        machine_keyboard_push(queue_.front());
        queue_.pop_front();
        next_push_ = now + KEY_GAP;
    }
}

// A SIGINT ends a seek: the program is to see it at once.
static void check_sigint() {
    int n = sigint_count();
    if (n == sigints_seen_) return;
    sigints_seen_ = n;
    renderer_seek(0);
}

void run_control_tick(machine_time now) {
    now_ = now;
    check_sigint();
    keys(false);
    now_playing_tick(now);
    check_bound(now);
    push(now);
}

void run_control_take(machine_time now) {
    now_ = now;
    keys(true);
    push(now);
}

void run_control_init(const int16_t* repeat, int (*count)()) {
    repeat_ = repeat;
    sigint_count_ = count;
    bound_reached_ = false;
    if (hooked_) return;
    hooked_ = true;
    terminal_open(STDIN_FILENO);
    machine_set_vector9_listener(on_vector9);
}
