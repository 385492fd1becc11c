// The renderer, on the host side: LURVIK_OUT, the sink, and the pump that
// pulls the machine's sound log through its mixer into the sink and paces the run.
#include "host/renderer.h"
#include "host/hostfs.h"
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "host/audio_sink.h"
#include "host/encoding.h"
#include "host/notice.h"
#include "host/out_spec.h"
#include "host/outputs.h"
#include "host/routing.h"
#include "host/run_exit.h"
#include "machine/machine.h"
#include "sound/mixer.h"

// The renderer's whole state, reset at once (state = {}) when it is opened
// again. Its life: a device or a file waits to be made until the run first
// sounds; then it is open; the close ends it.
enum renderer_phase {
    PHASE_SHUT,         // nothing open (before the first open, after a close)
    PHASE_DEVICE_WAITS, // the device is opened at the first sound (renderer_sound_coming or a feed with sound)
    PHASE_FILE_WAITS,   // the file is made at the first sound; until then samples are silence and only counted
    PHASE_OPEN,         // samples go to the sink (or, for a folder, through the routing)
};

struct renderer_state {
    std::string text; // LURVIK_OUT's, for messages
    out_spec spec;
    renderer_phase phase = PHASE_SHUT;
    audio_sink sink;
    mixer mix;
    bool mixing = false;         // the mixer is open
    bool sound_coming = false;   // the program has started a player
    bool busy = false;           // inside renderer_feed or renderer_close
    uint64_t silent_frames = 0;  // PHASE_FILE_WAITS: rendered before the file was made
    sound_log drained;
    std::vector<float> samples;
    routing route;               // a folder's outputs (host/routing.h)
    std::string title;           // PHASE_FILE_WAITS: the input opened last, whose sound makes the file
    machine_time seek_from = 0;  // renderer_seek: unheard from then...
    machine_time seek_until = 0; // ...until then, and unpaced; 0 when no span is left to drop
    int64_t mixed = 0;           // samples the mixer has handed out
    double gain_live_db = 0;     // renderer_gain_step's offset on spec.gain_db
    float gain = 1.0f;           // the two as a factor
};
static renderer_state state;
static sound_settings sound_; // LURVIK_MACHINE's analog=, kept across opens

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
    std::fprintf(stderr, "lurvik: LURVIK_OUT=%s: no sound output device is named \"%s\"; %s\n",
                 host_text_shown(spec).c_str(), host_text_shown(name).c_str(), known.c_str());
    return 2;
}

// The file or folder can take the output: checked without creating anything.
static int check_file(const char* spec, const out_spec& v) {
    std::string error;
    bool exists = false;
    if (v.folder ? sink_check_folder(v.path, error) : sink_check_file(v.path, exists, error)) return 0;
    // The sink's reason names the path as the value gives it: shown here as the value is.
    std::string shown = host_text_shown(v.path);
    for (size_t at = 0; (at = error.find(v.path, at)) != std::string::npos; at += shown.size())
        error.replace(at, v.path.size(), shown);
    std::fprintf(stderr, "lurvik: LURVIK_OUT=%s: %s\n", host_text_shown(spec).c_str(), error.c_str());
    return 2;
}

// A folder's outputs are slices of one rendering: the mixer runs on between them.
static bool wants_mixing() {
    return sink_wants_samples(state.sink) || state.phase == PHASE_FILE_WAITS || state.route.on;
}

static void open_mixer() {
    mixer_open(state.mix, state.sink.rate, sound_.analog);
    state.mixing = true;
}

static void open_device() {
    std::string error;
    if (!sink_open_device(state.sink, state.spec.rate, state.spec.device, state.spec.buffer_ms, error)) {
        notice_say("lurvik: no sound device (" + error +
                   "); playing on silently in real time; to render to a file instead, set LURVIK_OUT=wav:out.wav\n");
        sink_open_silent(state.sink, state.spec.rate);
    }
    state.phase = PHASE_OPEN;
    if (sink_wants_samples(state.sink)) open_mixer();
}

// Forgets the sink without finishing it: a new renderer_open replaces it.
static void drop() {
    if (state.phase == PHASE_OPEN || state.phase == PHASE_FILE_WAITS) sink_close(state.sink, false);
    routing_close(state.route);
    if (state.mixing) mixer_close(state.mix);
    state = {};
    sink_forget_file();
}

// The resampler failed: the run ends as for an output that fails. While the
// run is already ending there is no sound left to finish this output with.
[[noreturn]] static void mixing_failed(const char* what) {
    output_error_text("sound output", what);
    exit_die_now(3);
}

// The gain's factor, 1 exactly at 0 dB.
static void set_gain() {
    double db = state.spec.gain_db + state.gain_live_db;
    state.gain = db == 0 ? 1.0f : float(std::pow(10.0, db / 20.0));
}

int renderer_open(const char* spec) {
    mixer_failed = mixing_failed;
    drop();
    if (spec && !*spec) spec = nullptr; // empty: as if unset
    out_spec v;
    std::string error;
    if (!parse_out_spec(spec, v, error)) {
        std::fprintf(stderr, "lurvik: %s\n", error.c_str());
        return 2;
    }
    if (v.kind == OUT_DEVICE && !v.device.empty())
        if (int status = check_device_name(spec, v.device)) return status;
    if (v.kind == OUT_FILE)
        if (int status = check_file(spec, v)) return status;
    state.spec = v;
    state.text = spec ? spec : "device";
    set_gain();
    switch (v.kind) {
    case OUT_DEVICE: state.phase = PHASE_DEVICE_WAITS; return 0;
    case OUT_NULL: state.phase = PHASE_OPEN; break;
    case OUT_FILE: state.phase = v.folder ? PHASE_OPEN : PHASE_FILE_WAITS; break;
    }
    sink_open_null(state.sink, v.rate);
    if (v.folder) {
        routing& r = state.route;
        r.on = true;
        r.dir = v.path;
        r.format = v.format;
        r.type = v.type;
        r.rate = v.rate;
    }
    if (wants_mixing()) open_mixer();
    return 0;
}

int renderer_rate() { return state.phase == PHASE_OPEN || state.phase == PHASE_FILE_WAITS ? state.sink.rate : 0; }

// The run's inputs, as the platform resolved them before the program
// starts: no output may be one of them.
int renderer_check_inputs(const std::vector<renderer_input>& inputs) {
    const out_spec& v = state.spec;
    if (v.kind != OUT_FILE) return 0;
    const char* spec = state.text.c_str();
    auto input_at = [&](const struct stat& st) -> const renderer_input* {
        for (const renderer_input& in : inputs)
            if (in.dev == st.st_dev && in.ino == st.st_ino) return &in;
        return nullptr;
    };
    struct stat st;
    if (!v.folder) {
        if (stat(v.path.c_str(), &st) != 0) return 0;
        if (const renderer_input* in = input_at(st)) {
            std::fprintf(stderr,
                         "lurvik: LURVIK_OUT=%s: the output %s is an input of this run (the argument \"%s\"); name another output\n",
                         host_text_shown(spec).c_str(), host_text_shown(v.path).c_str(),
                         host_text_shown(in->argument).c_str());
            return 2;
        }
        return 0;
    }
    routing& r = state.route;
    std::vector<std::string> paths;
    std::vector<const renderer_input*> unique;
    for (const renderer_input& in : inputs) {
        bool again = false;
        for (const renderer_input* u : unique) again = again || (u->dev == in.dev && u->ino == in.ino);
        if (again) continue;
        unique.push_back(&in);
        paths.push_back(in.host_path);
    }
    std::vector<std::string> renamed;
    std::vector<std::string> names = routing_names(paths, v.format->extension, v.path, &renamed);
    r.inputs.clear();
    for (size_t i = 0; i < unique.size(); i++) {
        routed_input o;
        o.dev = unique[i]->dev;
        o.ino = unique[i]->ino;
        o.input = unique[i]->host_path;
        o.path = v.path + names[i];
        if (stat(o.path.c_str(), &st) == 0) {
            const renderer_input* in = input_at(st);
            const char* other = in ? nullptr : outputs_match(st);
            if (in || other) {
                if (in)
                    std::fprintf(stderr,
                                 "lurvik: LURVIK_OUT=%s: %s, the output of %s, is an input of this run (the argument \"%s\"); "
                                 "name another folder\n",
                                 host_text_shown(spec).c_str(), host_text_shown(o.path).c_str(),
                                 host_text_shown(o.input).c_str(), host_text_shown(in->argument).c_str());
                else
                    std::fprintf(stderr, "lurvik: LURVIK_OUT=%s: %s, the output of %s, is already an output of this run (%s)\n",
                                 host_text_shown(spec).c_str(), host_text_shown(o.path).c_str(),
                                 host_text_shown(o.input).c_str(), host_text_shown(other).c_str());
                return 2;
            }
        }
        r.inputs.push_back(o);
    }
    for (const std::string& line : renamed) std::fprintf(stderr, "lurvik: %s\n", line.c_str());
    return 0;
}

static bool log_empty(const sound_log& log) {
    return log.beeper.empty() && log.ssg.empty() && log.pcm.empty();
}

// The file, made at the first sound, with the silence rendered before it.
static void make_file() {
    state.phase = PHASE_OPEN;
    std::string error;
    if (!sink_open_file(state.sink, state.spec.path, state.spec.rate, {state.spec.format, state.spec.type, state.title}, error)) {
        output_error_text(state.spec.path.c_str(), error.c_str());
        return; // the run is ending: no file
    }
    static const std::vector<float> zeros(2 * 4096, 0.0f);
    while (state.silent_frames > 0 && !state.sink.failed) {
        size_t n = size_t(std::min<uint64_t>(state.silent_frames, zeros.size() / 2));
        sink_write(state.sink, zeros.data(), n);
        state.silent_frames -= n;
    }
    state.silent_frames = 0;
}

void renderer_input_opened(const std::string& host_path, const struct stat& st) {
    if (state.phase == PHASE_SHUT) return;
    // One file for the run is titled after the input that first sounds in it.
    if (state.phase == PHASE_FILE_WAITS) state.title = host_base_name(host_path);
    routing_input_opened(state.route, host_path, st);
}

// Hands the samples on: to the sink, or, while the file waits for the first
// sound, counted as long as they are silence; a folder's through its routing.
// The gain scales them (at 0 dB nothing is touched: the bytes are as without
// it). A seek's span is dropped (it is heard in no output): the output
// samples of its times, by the mixer's index, since the mixer hands samples
// out a little behind the time rendered, and in blocks.
static void hand_on(bool sound) {
    std::vector<float>& s = state.samples;
    if (state.gain != 1.0f)
        for (float& v : s) v *= state.gain;
    int64_t first = state.mixed, count = int64_t(s.size() / 2);
    state.mixed += count;
    if (state.seek_until) {
        int64_t from = mixer_sample_index(state.mix, state.seek_from) - first;
        int64_t to = mixer_sample_index(state.mix, state.seek_until) - first;
        int64_t lo = std::clamp<int64_t>(from, 0, count), hi = std::clamp<int64_t>(to, 0, count);
        if (to <= count) state.seek_until = 0; // the whole span is behind
        if (state.route.on) {
            // A folder's outputs still switch where the mixer's index says.
            routing_write(state.route, state.sink, s.data(), size_t(lo));
            routing_write(state.route, state.sink, nullptr, size_t(hi - lo));
            s.erase(s.begin(), s.begin() + 2 * hi);
        } else {
            s.erase(s.begin() + 2 * lo, s.begin() + 2 * hi);
        }
        if (s.empty()) return;
    }
    if (state.phase == PHASE_FILE_WAITS) {
        bool silent = std::all_of(s.begin(), s.end(), [](float v) { return v == 0; });
        if (!sound && silent) {
            state.silent_frames += s.size() / 2;
            return;
        }
        make_file();
    }
    if (state.route.on) routing_write(state.route, state.sink, s.data(), s.size() / 2);
    else sink_write(state.sink, s.data(), s.size() / 2);
}

void renderer_feed(sound_log& log, machine_time until) {
    if (state.phase == PHASE_DEVICE_WAITS && (state.sound_coming || !log_empty(log))) open_device();
    if (state.phase == PHASE_SHUT || state.phase == PHASE_DEVICE_WAITS || state.busy) return;
    state.busy = true;
    if (state.route.on) routing_find_cut(state.route, log, until, state.mix);
    log.drain(until, state.drained);
    if (state.route.on) routing_drained(state.route, state.drained);
    // Nobody hears the null and the silent sinks: their samples are not made.
    if (state.mixing) {
        state.samples.clear();
        mixer_render(state.mix, state.drained, until, state.samples);
        hand_on(!log_empty(state.drained));
    }
    state.busy = false;
}

// 'play_out': the device plays its queue out (the normal end); otherwise
// the run ends now and nothing is waited for.
static void close_render(sound_log& log, machine_time end, bool play_out) {
    if (state.phase == PHASE_DEVICE_WAITS) {
        if (log_empty(log) || !play_out) state.phase = PHASE_SHUT;
        else open_device();
    }
    if (state.phase == PHASE_SHUT) return;
    // An output that failed while the renderer was at work ends the run from
    // inside it: the sink is closed with what it holds.
    if (!state.busy) {
        renderer_feed(log, end);
        state.busy = true;
        if (state.mixing) {
            state.samples.clear();
            mixer_finish(state.mix, end, state.samples);
            hand_on(false);
        }
        routing_end(state.route, state.sink);
    }
    state.busy = true;
    sink_close(state.sink, play_out);
    routing_close(state.route); // a folder's outputs set aside open
    if (state.mixing) mixer_close(state.mix);
    state.mixing = false;
    state.busy = false;
    state.phase = PHASE_SHUT;
    state.silent_frames = 0;
}

void renderer_close(sound_log& log, machine_time end) { close_render(log, end, true); }

void renderer_pump_feed(machine_time now) { renderer_feed(machine_sound_log(), now); }

bool renderer_pace(machine_time now) {
    if (state.seek_until && now < state.seek_until) {
        exit_poll(); // as the sink's pace does: a signal waiting is taken
        return false;
    }
    if (!state.mixing) state.seek_until = 0; // no samples to drop: the seek is over
    return sink_pace(state.sink, double(now) / double(TICKS_PER_SECOND));
}

void renderer_seek(machine_time until) {
    machine_time now = machine_now();
    if (!until) {
        // Ends now: what the mixer still has to hand out of the span goes too.
        if (state.seek_until > now) state.seek_until = now;
        return;
    }
    if (!state.seek_until) {
        state.seek_from = now;
        sink_clear(state.sink);
    }
    state.seek_until = until;
}

machine_time renderer_seek_until() { return state.seek_until; }

void renderer_gain_step(double db) {
    double total = std::clamp(state.spec.gain_db + state.gain_live_db + db, OUT_GAIN_MIN_DB, OUT_GAIN_MAX_DB);
    state.gain_live_db = total - state.spec.gain_db;
    set_gain();
}

double renderer_gain_db() { return state.spec.gain_db + state.gain_live_db; }

void renderer_clear() { sink_clear(state.sink); }

static void pump(machine_time now) {
    renderer_pump_feed(now);
    renderer_pace(now);
}

int renderer_init(const char* spec) {
    if (int status = renderer_open(spec)) return status;
    machine_set_pump(pump, RENDER_PERIOD);
    return 0;
}

void renderer_sound_coming() { state.sound_coming = true; }

void renderer_set_sound(const sound_settings& settings) { sound_ = settings; }

void renderer_hold(bool (*still_held)()) {
    sink_hold(state.sink, true);
    while (still_held()) exit_poll();
    sink_hold(state.sink, false);
}

void renderer_finish() { renderer_close(machine_sound_log(), machine_now()); }

void renderer_end_now() { close_render(machine_sound_log(), machine_now(), false); }

machine_time renderer_bound(bool repeat) {
    if (state.spec.kind == OUT_DEVICE) return 0;
    if (state.spec.max) return state.spec.max;
    return repeat ? RENDER_BOUND_DEFAULT : 0;
}
