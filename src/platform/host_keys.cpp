// The host keyboard as the PC-98's: terminal bytes to 8251 codes, paced in emulated time.
#include "platform/host_keys.h"
#include <unistd.h>
#include <deque>
#include <vector>
#include "host/audio_sink.h"
#include "host/keymap.h"
#include "host/terminal.h"
#include "machine/machine.h"
#include "machine/renderer.h"

// One code into the 8251 at most this often: the program's handler takes
// each byte long before the next (a real keyboard sends a byte in ~0.5 ms at
// 19200 baud; key repeat is far slower still).
constexpr machine_time KEY_GAP = TICKS_PER_SECOND / 100;

static bool hooked_ = false;
static key_parser parser_;
static std::deque<uint8_t> queue_;      // codes waiting for the 8251
static machine_time next_push_ = 0;     // the earliest time of the next push
static std::vector<uint8_t> codes_;

static void on_vector9(bool program_handler) {
    terminal_set_raw(program_handler);
    if (!program_handler) {
        // Keys only ever reach the program's own handler.
        queue_.clear();
        parser_ = key_parser{};
    }
}

// The terminal is looked at once a millisecond of wall time at most: an
// unpaced run pumps far more often than that.
constexpr int64_t POLL_NS = 1'000'000;
static int64_t last_poll_ns_ = 0;

static void on_pump(machine_time now) {
    int64_t wall = terminal_is_raw() ? host_clock_ns() : 0;
    if (terminal_is_raw() && wall - last_poll_ns_ >= POLL_NS) {
        last_poll_ns_ = wall;
        uint8_t buf[64];
        codes_.clear();
        while (size_t n = terminal_read(buf, sizeof buf)) keymap_feed(parser_, buf, n, wall, codes_);
        keymap_idle(parser_, wall, codes_);
        queue_.insert(queue_.end(), codes_.begin(), codes_.end());
    }
    if (!queue_.empty() && now >= next_push_) {
        machine_keyboard_push(queue_.front());
        queue_.pop_front();
        next_push_ = now + KEY_GAP;
    }
}

void host_keys_init() {
    if (hooked_) return;
    hooked_ = true;
    terminal_open(STDIN_FILENO);
    machine_set_vector9_listener(on_vector9);
    renderer_set_pump_hook(on_pump);
}
