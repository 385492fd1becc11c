// The renderer, on the host side: LURVIK_OUT, the sink, and the pump that
// pulls the machine's sound log through its mixer into the sink and paces the run.
#include "host/renderer.h"
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "host/audio_sink.h"
#include "host/notice.h"
#include "host/outputs.h"
#include "host/run_exit.h"
#include "machine/machine.h"
#include "sound/mixer.h"

constexpr int DEVICE_RATE = 48000; // asked of the device; it may offer another
constexpr int FILE_RATE = 44100;   // a file's rate unless ",rate=N" says otherwise
constexpr int MIN_RATE = 8000, MAX_RATE = 384000;
constexpr double MAX_SECONDS = 1e7; // the largest max=SECONDS taken (about 115 days)

static audio_sink sink_;
static mixer mixer_;
static bool open_ = false;
static sound_log drained_;
static std::vector<float> samples_;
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
static bool file_flac_ = false;     // the file, or each file of a folder, is FLAC
static int file_rate_ = 0;
static uint64_t silent_frames_ = 0; // rendered before the file was made
static bool unpaced_ = false;       // null or a file: rendered as fast as the processor allows
static machine_time max_ticks_ = 0; // max=SECONDS, 0 when not given
static bool busy_ = false;          // inside renderer_feed or renderer_close

// A folder (LURVIK_OUT=wav:DIR/ or flac:DIR/): each input that plays goes to
// DIR/NAME.wav (or .flac), NAME being its host name without its extension.
// The platform says when an input is opened; its output takes over at the
// input's first sound, so the quiet after one file, until the next one
// sounds, stays in the file before. An input opened again goes on in its
// own output. An output is never made over a file that exists.
struct per_file_output {
    dev_t dev;
    ino_t ino;          // the input
    std::string input;  // its host path, for messages
    std::string path;   // the output's
    bool made = false;    // created (and closed again unless it is the current one)
    bool refused = false; // cannot be made: the input's sound goes nowhere
};
static bool per_file_ = false;
static std::string out_dir_; // ends in '/'
static std::vector<per_file_output> per_file_outputs_;
static long current_ = -1; // the output being written, -1 for none
static long pending_ = -1; // the input opened last, whose output takes over at its first sound
// Where the PC-9801-86 frames stood at the last drain: the board plays its
// FIFO out after the program has moved on to the next file, and frames that
// go straight on from there are still the file before's.
static machine_time pcm_end_ = 0, pcm_period_ = 0;
static machine_time fed_until_ = 0; // where the last feed ended

static int bad_value(const char* spec, const std::string& why) {
    std::fprintf(stderr,
                 "lurvik: LURVIK_OUT=%s: %s (use device[:NAME][,buffer=MS], null[,max=SECONDS], "
                 "wav:PATH[,rate=N][,max=SECONDS] or flac:PATH[,rate=N][,max=SECONDS]; a PATH ending in / is a "
                 "folder, for one file per input)\n",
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

// "wav:PATH" or "flac:PATH" with options at its end.
static int open_file(const char* spec, const char* rest, bool flac) {
    std::string path = rest;
    out_options o;
    if (int status = take_trailing_options(spec, path, TAKES_RATE | TAKES_MAX, o)) return status;
    if (path.empty()) return bad_value(spec, "no file name");
    std::string error;
    bool exists = false;
    bool folder = path.back() == '/';
    if (folder ? !sink_check_folder(path, error) : !sink_check_file(path, exists, error)) {
        std::fprintf(stderr, "lurvik: LURVIK_OUT=%s: %s\n", spec, error.c_str());
        return 2;
    }
    file_rate_ = o.rate ? o.rate : FILE_RATE;
    sink_open_null(sink_, file_rate_);
    if (folder) {
        per_file_ = true;
        out_dir_ = path;
        file_flac_ = flac;
    } else {
        file_pending_ = true;
        file_path_ = path;
        file_is_new_ = !exists;
        file_flac_ = flac || sink_path_is_flac(path);
    }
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
    if (std::strncmp(spec, "wav:", 4) == 0) return open_file(spec, spec + 4, false);
    if (std::strncmp(spec, "flac:", 5) == 0) return open_file(spec, spec + 5, true);
    if (std::strcmp(spec, "device") == 0 || std::strncmp(spec, "device,", 7) == 0 || std::strncmp(spec, "device:", 7) == 0)
        return open_device_spec(spec);
    return bad_value(spec, "not a sound output");
}

// A folder's outputs are slices of one rendering: the mixer runs on between them.
static bool mixing() { return sink_wants_samples(sink_) || file_pending_ || per_file_; }

static void open_device() {
    device_pending_ = false;
    std::string error;
    if (!sink_open_device(sink_, DEVICE_RATE, device_name_, device_buffer_ms_, error)) {
        notice_say("lurvik: no sound device (" + error +
                   "); playing on silently in real time; to render to a file instead, set LURVIK_OUT=wav:out.wav\n");
        sink_open_silent(sink_, DEVICE_RATE);
    }
    if (sink_wants_samples(sink_)) mixer_open(mixer_, sink_.rate, machine_configuration().analog);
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
    file_flac_ = false;
    per_file_ = false;
    per_file_outputs_.clear();
    current_ = pending_ = -1;
    pcm_end_ = pcm_period_ = 0;
    fed_until_ = 0;
}

// The resampler failed: the run ends as for an output that fails. While the
// run is already ending there is no sound left to finish this output with.
[[noreturn]] static void mixing_failed(const char* what) {
    output_error_text("sound output", what);
    exit_die_now(3);
}

int renderer_open(const char* spec) {
    mixer_failed = mixing_failed;
    drop();
    if (spec && !*spec) spec = nullptr; // empty: as if unset
    if (int status = open_sink(spec)) return status;
    if (device_pending_) return 0;
    if (mixing()) mixer_open(mixer_, sink_.rate, machine_configuration().analog);
    open_ = true;
    return 0;
}

int renderer_rate() { return open_ ? sink_.rate : 0; }

static bool log_empty(const sound_log& log) {
    return log.beeper.empty() && log.ssg.empty() && log.pcm.empty();
}

// How the file, or each file of a folder, is written.
static sink_file_options file_options() {
    sink_file_options o;
    o.format = sound_format_by_prefix(file_flac_ ? "flac" : "wav");
    return o;
}

// The file, made at the first sound, with the silence rendered before it.
static void make_file() {
    file_pending_ = false;
    int rate = sink_.rate;
    std::string error;
    if (!sink_open_file(sink_, file_path_, rate, file_options(), error)) {
        output_error_text(file_path_.c_str(), error.c_str());
        return; // the run is ending: no file
    }
    static const std::vector<float> zeros(2 * 4096, 0.0f);
    while (silent_frames_ > 0 && !sink_.failed) {
        size_t n = size_t(std::min<uint64_t>(silent_frames_, zeros.size() / 2));
        sink_write(sink_, zeros.data(), n);
        silent_frames_ -= n;
    }
    silent_frames_ = 0;
}

// DIR/NAME.wav or .flac for the input 'host_path'.
static std::string output_for(const std::string& host_path) {
    size_t slash = host_path.rfind('/');
    std::string name = host_path.substr(slash == std::string::npos ? 0 : slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot); // ".wav" alone is a name, not an extension
    return out_dir_ + name + (file_flac_ ? ".flac" : ".wav");
}

// At an input's first opening, and again at its first sound if its output is
// not made by then: whether it can be made; a refusal is said in one line.
static void check_output(per_file_output& o) {
    struct stat st;
    std::string why;
    if (stat(o.path.c_str(), &st) == 0) {
        if (st.st_dev == o.dev && st.st_ino == o.ino) why = "it is the input itself";
        else if (outputs_match(st)) why = "it is already an output of this run";
        else why = "a file of that name exists";
    } else if (errno != ENOENT) {
        why = std::strerror(errno);
    }
    if (why.empty()) return;
    o.refused = true;
    // At the first sound the program's status line stands: the line waits for its end.
    notice_say("lurvik: " + o.path + ": not made: " + why + "; " + o.input + " has no output\n");
}

void renderer_input_opened(const std::string& host_path, const struct stat& st) {
    if (!per_file_ || !open_) return;
    long at = 0;
    while (at < long(per_file_outputs_.size()) &&
           (per_file_outputs_[size_t(at)].dev != st.st_dev || per_file_outputs_[size_t(at)].ino != st.st_ino))
        at++;
    if (at == long(per_file_outputs_.size())) {
        per_file_outputs_.push_back({st.st_dev, st.st_ino, host_path, output_for(host_path)});
        check_output(per_file_outputs_.back());
    }
    pending_ = at == current_ ? -1 : at;
}

// The input opened last sounds: its output takes over from the one before,
// which is finished. A failure to make it or go on in it is an output failure.
static void switch_output() {
    per_file_output& o = per_file_outputs_[size_t(pending_)];
    current_ = pending_;
    pending_ = -1;
    sink_close(sink_, false);
    // Another input of the same name may have made it since the check.
    if (!o.made && !o.refused) check_output(o);
    std::string error;
    bool ok = true;
    if (o.refused) sink_open_null(sink_, file_rate_);
    else if (o.made) ok = sink_continue_file(sink_, o.path, file_rate_, file_options(), error);
    else ok = sink_open_file(sink_, o.path, file_rate_, file_options(), error);
    if (!ok) {
        sink_open_null(sink_, file_rate_);
        o.refused = true;
        output_error_text(o.path.c_str(), error.c_str());
        return; // the run is ending
    }
    o.made = true;
}

static void note_pcm_end(const sound_log& drained) {
    if (drained.pcm.empty()) return;
    const pcm_block& b = drained.pcm.back();
    pcm_period_ = b.period;
    pcm_end_ = b.start + machine_time(b.frames.size() / 2) * b.period;
}

// The time of the first sound in 'log' before 'until' that is no longer the
// file before's: any beeper edge or SSG change, or board frames that start
// a run of their own; 'until' when there is none. A run of frames is cut a
// frame ahead: the mixer holds the board's last level up to the frame at or
// after where a piece ends, and a new run is placed at the frame nearest its
// start, so a cut within a frame of it would move the run.
static machine_time first_new_sound(const sound_log& log, machine_time until) {
    machine_time at = until;
    if (!log.beeper.empty()) at = std::min(at, log.beeper.front().time);
    if (!log.ssg.empty()) at = std::min(at, log.ssg.front().time);
    if (!log.pcm.empty()) {
        // Blocks in a log are runs of frames each: only the first can go on.
        const pcm_block* b = &log.pcm.front();
        if (b->period == pcm_period_ && b->start == pcm_end_) b = log.pcm.size() > 1 ? &log.pcm[1] : nullptr;
        if (b && b->start < at) at = b->start > b->period ? b->start - b->period : 0;
    }
    return at;
}

// With a folder for output, at each feed: the samples up to the first sound
// of the input opened last go to the output before, the rest to its own.
static void follow_inputs(sound_log& log, machine_time until) {
    note_pcm_end(drained_);
    machine_time from = fed_until_;
    fed_until_ = until;
    if (pending_ < 0) return;
    machine_time at = first_new_sound(log, until);
    if (at >= until) return;
    if (at > from) {
        log.drain(at, drained_);
        note_pcm_end(drained_);
        samples_.clear();
        mixer_render(mixer_, drained_, at, samples_);
        sink_write(sink_, samples_.data(), samples_.size() / 2);
    }
    switch_output();
}

// Hands samples_ on: to the sink, or, while the file waits for the first
// sound, counted as long as they are silence.
static void hand_on(bool sound) {
    if (file_pending_) {
        bool silent = std::all_of(samples_.begin(), samples_.end(), [](float v) { return v == 0; });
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
    if (per_file_) follow_inputs(log, until);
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

void renderer_pump_feed(machine_time now) { renderer_feed(machine_sound_log(), now); }

bool renderer_pace(machine_time now) { return sink_pace(sink_, double(now) / double(TICKS_PER_SECOND)); }

void renderer_clear() { sink_clear(sink_); }

static void pump(machine_time now) {
    renderer_pump_feed(now);
    renderer_pace(now);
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
