// The renderer, on the host side: LURVIK_OUT, the sink, and the pump that
// pulls the machine's sound log through its mixer into the sink and paces the run.
#include "host/renderer.h"
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "host/audio_sink.h"
#include "host/notice.h"
#include "host/run_exit.h"
#include "host/terminal.h"
#include "host/title.h"
#include "machine/machine.h"
#include "machine/mixer.h"

constexpr int DEVICE_RATE = 48000; // asked of the device; it may offer another
constexpr int FILE_RATE = 44100;   // a file's rate unless ",rate=N" says otherwise
constexpr int MIN_RATE = 8000, MAX_RATE = 384000;
constexpr double MAX_SECONDS = 1e7; // the largest max=SECONDS taken (about 115 days)

static audio_sink sink_;
static mixer mixer_;
static bool open_ = false;
static sound_log drained_;
static std::vector<int16_t> samples_;
static void (*pump_hook_)(machine_time) = nullptr;
// The sound device is opened when the run is about to sound: at the first
// pump after the program starts a player, or at the first feed with sound
// (the renderer driven without the program). A run that plays nothing
// neither probes it nor says that there is none.
static bool device_pending_ = false;
static std::string device_name_;                 // device:NAME; empty for the default device
static int device_buffer_ms_ = DEVICE_BUFFER_MS; // ,buffer=MS
static bool sound_coming_ = false;
// A file is made only when the run first has sound: a run that renders
// none (the usage text, /i, an option error) creates and truncates nothing.
// Until then the samples are silence and only counted.
static bool file_pending_ = false;
static std::string file_path_;
static bool file_is_new_ = false;   // it did not exist at the check: nothing may be truncated
static uint64_t silent_frames_ = 0; // rendered before the file was made
static bool unpaced_ = false;       // null or a file: rendered as fast as the processor allows
static machine_time max_ticks_ = 0; // max=SECONDS, 0 when not given
static bool busy_ = false;          // inside renderer_feed or renderer_close

static int bad_value(const char* spec, const std::string& why) {
    std::fprintf(stderr,
                 "lurvik: LURVIK_OUT=%s: %s (use device[:NAME][,buffer=MS], null[,max=SECONDS] or "
                 "wav:PATH[,rate=N][,max=SECONDS])\n",
                 spec, why.c_str());
    return 2;
}

// "NAME=VALUE" with a name of letters: an option, not part of a file name.
static bool looks_like_option(const std::string& item) {
    size_t eq = item.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    return std::all_of(item.begin(), item.begin() + long(eq), [](char c) { return c >= 'a' && c <= 'z'; });
}

static bool all_digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Seconds as "S" or "S.F", more than 0.
static bool parse_max(const std::string& text, machine_time* out) {
    size_t dot = text.find('.');
    std::string whole = text.substr(0, dot), frac = dot == std::string::npos ? "" : text.substr(dot + 1);
    if ((whole.empty() && frac.empty()) || (!whole.empty() && !all_digits(whole)) || (dot != std::string::npos && !all_digits(frac)))
        return false;
    double s = std::strtod(text.c_str(), nullptr);
    if (!(s > 0) || s > MAX_SECONDS) return false;
    *out = machine_time(s * double(TICKS_PER_SECOND) + 0.5);
    return *out > 0;
}

struct out_options {
    int rate = 0;          // 0: not given
    machine_time max = 0;  // 0: not given
    int buffer_ms = 0;     // 0: not given
};

// The options that a sink takes.
enum { TAKES_RATE = 1, TAKES_MAX = 2, TAKES_BUFFER = 4 };

// One "NAME=VALUE" item; 0, or 2 after the message.
static int apply_option(const char* spec, const std::string& item, int takes, out_options& o) {
    if (item.empty()) return bad_value(spec, "an empty item in the option list (two commas together, or one at the end)");
    size_t eq = item.find('=');
    std::string name = item.substr(0, eq), value = eq == std::string::npos ? "" : item.substr(eq + 1);
    if (name == "rate" && (takes & TAKES_RATE)) {
        long r = all_digits(value) && value.size() <= 6 ? std::strtol(value.c_str(), nullptr, 10) : -1;
        if (r < MIN_RATE || r > MAX_RATE) return bad_value(spec, "the rate must be a number from 8000 to 384000");
        if (o.rate) return bad_value(spec, "rate is given twice");
        o.rate = int(r);
        return 0;
    }
    if (name == "max" && (takes & TAKES_MAX)) {
        machine_time t;
        if (!parse_max(value, &t)) return bad_value(spec, "max must be a number of seconds above 0, at most 10000000");
        if (o.max) return bad_value(spec, "max is given twice");
        o.max = t;
        return 0;
    }
    if (name == "buffer" && (takes & TAKES_BUFFER)) {
        long ms = all_digits(value) && value.size() <= 4 ? std::strtol(value.c_str(), nullptr, 10) : -1;
        if (ms < DEVICE_BUFFER_MIN_MS || ms > DEVICE_BUFFER_MAX_MS)
            return bad_value(spec, "buffer must be a number of milliseconds from 20 to 2000");
        if (o.buffer_ms) return bad_value(spec, "buffer is given twice");
        o.buffer_ms = int(ms);
        return 0;
    }
    return bad_value(spec, "\"" + item + "\" is not an option here");
}

// A name with options at its end: items after the last commas that are
// empty or look like options. A comma followed by anything else belongs to
// the name.
static int take_trailing_options(const char* spec, std::string& name, int takes, out_options& o) {
    for (size_t comma; (comma = name.rfind(',')) != std::string::npos;) {
        std::string item = name.substr(comma + 1);
        if (!item.empty() && !looks_like_option(item)) break;
        if (int status = apply_option(spec, item, takes, o)) return status;
        name.erase(comma);
    }
    return 0;
}

// Options after commas, from 'items' on (",a=1,b=2").
static int take_options(const char* spec, const std::string& items, int takes, out_options& o) {
    for (size_t start = 0; start < items.size();) {
        size_t comma = items.find(',', start + 1);
        if (comma == std::string::npos) comma = items.size();
        if (int status = apply_option(spec, items.substr(start + 1, comma - start - 1), takes, o)) return status;
        start = comma;
    }
    return 0;
}

// "wav:PATH" with options at its end.
static int open_file(const char* spec, const char* rest) {
    std::string path = rest;
    out_options o;
    if (int status = take_trailing_options(spec, path, TAKES_RATE | TAKES_MAX, o)) return status;
    if (path.empty()) return bad_value(spec, "no file name");
    std::string error;
    bool exists = false;
    if (!sink_check_file(path, exists, error)) {
        std::fprintf(stderr, "lurvik: LURVIK_OUT=%s: %s\n", spec, error.c_str());
        return 2;
    }
    sink_open_null(sink_, o.rate ? o.rate : FILE_RATE);
    file_pending_ = true;
    file_path_ = path;
    file_is_new_ = !exists;
    unpaced_ = true;
    max_ticks_ = o.max;
    return 0;
}

// "null" with options after commas.
static int open_null(const char* spec) {
    out_options o;
    if (int status = take_options(spec, spec + 4, TAKES_MAX, o)) return status;
    sink_open_null(sink_, FILE_RATE);
    unpaced_ = true;
    max_ticks_ = o.max;
    return 0;
}

// A device named in LURVIK_OUT must be one that SDL lists (--list-devices
// prints them), checked at start-up; a driver that lists none by name is
// left to take or refuse the name when the device is opened.
static int check_device_name(const char* spec, const std::string& name) {
    sink_device_list list = sink_list_devices();
    if (list.started && !list.listed) return 0;
    if (std::find(list.names.begin(), list.names.end(), name) != list.names.end()) return 0;
    std::string known;
    for (const std::string& n : list.names) known += (known.empty() ? "the devices are \"" : ", \"") + n + "\"";
    if (!list.started) known = "SDL's audio does not start (" + list.error + ")";
    else if (known.empty()) known = "SDL's audio driver " + list.driver + " lists none";
    std::fprintf(stderr, "lurvik: LURVIK_OUT=%s: no sound output device is named \"%s\"; %s\n", spec, name.c_str(),
                 known.c_str());
    return 2;
}

// "device", "device,OPTIONS" or "device:NAME" with options at its end.
static int open_device_spec(const char* spec) {
    out_options o;
    if (spec[6] == ':') {
        device_name_ = spec + 7;
        if (int status = take_trailing_options(spec, device_name_, TAKES_BUFFER, o)) return status;
        if (device_name_.empty()) return bad_value(spec, "no device name (lurvik --list-devices prints them)");
        if (int status = check_device_name(spec, device_name_)) return status;
    } else if (int status = take_options(spec, spec + 6, TAKES_BUFFER, o)) {
        return status;
    }
    device_buffer_ms_ = o.buffer_ms ? o.buffer_ms : DEVICE_BUFFER_MS;
    device_pending_ = true;
    return 0;
}

static int open_sink(const char* spec) {
    if (!spec) spec = "device";
    if (std::strcmp(spec, "null") == 0 || std::strncmp(spec, "null,", 5) == 0) return open_null(spec);
    if (std::strncmp(spec, "wav:", 4) == 0) return open_file(spec, spec + 4);
    if (std::strcmp(spec, "device") == 0 || std::strncmp(spec, "device,", 7) == 0 || std::strncmp(spec, "device:", 7) == 0)
        return open_device_spec(spec);
    return bad_value(spec, "not a sound output");
}

static bool mixing() { return sink_wants_samples(sink_) || file_pending_; }

static void open_device() {
    device_pending_ = false;
    std::string error;
    if (!sink_open_device(sink_, DEVICE_RATE, device_name_, device_buffer_ms_, error)) {
        notice_say("lurvik: no sound device (" + error +
                   "); playing on silently in real time; to render to a file instead, set LURVIK_OUT=wav:out.wav\n");
        sink_open_silent(sink_, DEVICE_RATE);
    }
    if (sink_wants_samples(sink_)) mixer_open(mixer_, sink_.rate);
    open_ = true;
}

// Forgets the sink without finishing it: a new renderer_open replaces it.
static void drop() {
    if (open_) {
        sink_close(sink_, false);
        mixer_close(mixer_);
    }
    sink_ = audio_sink{};
    sink_forget_file();
    open_ = false;
    device_pending_ = false;
    device_name_.clear();
    device_buffer_ms_ = DEVICE_BUFFER_MS;
    sound_coming_ = false;
    file_pending_ = false;
    silent_frames_ = 0;
    unpaced_ = false;
    max_ticks_ = 0;
}

// The resampler failed: the run ends as for an output that fails. While the
// run is already ending there is no sound left to finish this output with.
[[noreturn]] static void mixing_failed(const char* what) {
    output_error_text("sound output", what);
    title_die_now();
    terminal_restore();
    _exit(3);
}

int renderer_open(const char* spec) {
    mixer_failed = mixing_failed;
    drop();
    if (spec && !*spec) spec = nullptr; // empty: as if unset
    if (int status = open_sink(spec)) return status;
    if (device_pending_) return 0;
    if (mixing()) mixer_open(mixer_, sink_.rate);
    open_ = true;
    return 0;
}

int renderer_rate() { return open_ ? sink_.rate : 0; }

static bool log_empty(const sound_log& log) {
    return log.beeper.empty() && log.ssg.empty() && log.pcm.empty();
}

// The file, made at the first sound, with the silence rendered before it.
static void make_file() {
    file_pending_ = false;
    int rate = sink_.rate;
    std::string error;
    if (!sink_open_file(sink_, file_path_, rate, file_is_new_, error)) {
        output_error_text(file_path_.c_str(), error.c_str());
        return; // the run is ending: no file
    }
    static const std::vector<int16_t> zeros(2 * 4096, 0);
    while (silent_frames_ > 0 && !sink_.failed) {
        size_t n = size_t(std::min<uint64_t>(silent_frames_, zeros.size() / 2));
        sink_write(sink_, zeros.data(), n);
        silent_frames_ -= n;
    }
    silent_frames_ = 0;
}

// Hands samples_ on: to the sink, or, while the file waits for the first
// sound, counted as long as they are silence.
static void hand_on(bool sound) {
    if (file_pending_) {
        bool silent = std::all_of(samples_.begin(), samples_.end(), [](int16_t v) { return v == 0; });
        if (!sound && silent) {
            silent_frames_ += samples_.size() / 2;
            return;
        }
        make_file();
    }
    sink_write(sink_, samples_.data(), samples_.size() / 2);
}

void renderer_feed(sound_log& log, machine_time until) {
    if (device_pending_ && (sound_coming_ || !log_empty(log))) open_device();
    if (!open_ || busy_) return;
    busy_ = true;
    log.drain(until, drained_);
    // Nobody hears the null and the silent sinks: their samples are not made.
    if (mixing()) {
        samples_.clear();
        mixer_render(mixer_, drained_, until, samples_);
        hand_on(!log_empty(drained_));
    }
    busy_ = false;
}

// 'play_out': the device plays its queue out (the normal end); otherwise
// the run ends now and nothing is waited for.
static void close_render(sound_log& log, machine_time end, bool play_out) {
    if (device_pending_ && (log_empty(log) || !play_out)) device_pending_ = false;
    if (device_pending_) open_device();
    if (!open_) return;
    // An output that failed while the renderer was at work ends the run from
    // inside it: the sink is closed with what it holds.
    if (!busy_) {
        renderer_feed(log, end);
        busy_ = true;
        if (mixing()) {
            samples_.clear();
            mixer_finish(mixer_, end, samples_);
            hand_on(false);
        }
    }
    busy_ = true;
    sink_close(sink_, play_out);
    mixer_close(mixer_);
    busy_ = false;
    open_ = false;
    file_pending_ = false;
    silent_frames_ = 0;
}

void renderer_close(sound_log& log, machine_time end) { close_render(log, end, true); }

void renderer_set_pump_hook(void (*hook)(machine_time now)) { pump_hook_ = hook; }

static void pump(machine_time now) {
    renderer_feed(machine_sound_log(), now);
    if (pump_hook_) pump_hook_(now);
    sink_pace(sink_, double(now) / double(TICKS_PER_SECOND));
    exit_poll();
}

int renderer_init(const char* spec) {
    if (int status = renderer_open(spec)) return status;
    machine_set_pump(pump, RENDER_PERIOD);
    return 0;
}

void renderer_sound_coming() { sound_coming_ = true; }

void renderer_hold(bool (*still_held)()) {
    sink_hold(sink_, true);
    while (still_held()) exit_poll();
    sink_hold(sink_, false);
}

void renderer_finish() { renderer_close(machine_sound_log(), machine_now()); }

void renderer_end_now() { close_render(machine_sound_log(), machine_now(), false); }

machine_time renderer_bound(bool repeat) {
    if (!unpaced_) return 0;
    if (max_ticks_) return max_ticks_;
    return repeat ? RENDER_BOUND_DEFAULT : 0;
}
