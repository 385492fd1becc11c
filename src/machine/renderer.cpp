// The renderer: LURVIK_OUT, the sink, and the pump that feeds it from the machine.
#include "machine/renderer.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "host/audio_sink.h"
#include "machine/machine.h"
#include "machine/mixer.h"

constexpr int DEVICE_RATE = 48000; // asked of the device; it may offer another
constexpr int FILE_RATE = 44100;   // a file's rate unless ",rate=N" says otherwise
constexpr int MIN_RATE = 8000, MAX_RATE = 384000;

static audio_sink sink_;
static mixer mixer_;
static bool open_ = false;
static sound_log drained_;
static std::vector<int16_t> samples_;
static void (*pump_hook_)(machine_time) = nullptr;
// The sound device is opened by renderer_start, before the program prints
// anything (its "no sound device" line must not land inside a status line),
// or else when there is first something to render; a run that ends at the
// usage text neither probes it nor says that there is none.
static bool device_pending_ = false;

static int bad_value(const char* spec, const char* why) {
    std::fprintf(stderr, "lurvik: LURVIK_OUT=%s: %s (use device, null or wav:PATH[,rate=N])\n", spec, why);
    return 2;
}

// "wav:PATH" with an optional ",rate=N" at its end.
static int open_file(const char* spec, const char* rest) {
    std::string path = rest;
    int rate = FILE_RATE;
    size_t comma = path.rfind(",rate=");
    if (comma != std::string::npos) {
        std::string digits = path.substr(comma + 6);
        char* end = nullptr;
        long r = digits.empty() || digits[0] < '0' || digits[0] > '9' ? -1 : std::strtol(digits.c_str(), &end, 10);
        if (r < MIN_RATE || r > MAX_RATE || *end) return bad_value(spec, "the rate must be a number from 8000 to 384000");
        rate = int(r);
        path.erase(comma);
    }
    if (path.empty()) return bad_value(spec, "no file name");
    std::string error;
    if (!sink_open_file(sink_, path, rate, error)) {
        std::fprintf(stderr, "lurvik: LURVIK_OUT=%s: %s\n", spec, error.c_str());
        return 2;
    }
    return 0;
}

static int open_sink(const char* spec) {
    if (!spec) spec = "device";
    if (std::strcmp(spec, "null") == 0) {
        sink_open_null(sink_, FILE_RATE);
        return 0;
    }
    if (std::strncmp(spec, "wav:", 4) == 0) return open_file(spec, spec + 4);
    if (std::strcmp(spec, "device") != 0) return bad_value(spec, "not a sound output");
    device_pending_ = true;
    return 0;
}

static void open_device() {
    device_pending_ = false;
    std::string error;
    if (!sink_open_device(sink_, DEVICE_RATE, error)) {
        std::fprintf(stderr,
                     "lurvik: no sound device (%s); playing on silently in real time; to render to a file "
                     "instead, set LURVIK_OUT=wav:out.wav\n",
                     error.c_str());
        sink_open_silent(sink_, DEVICE_RATE);
    }
    if (sink_wants_samples(sink_)) mixer_open(mixer_, sink_.rate);
    open_ = true;
}

int renderer_open(const char* spec) {
    if (open_) {
        sink_close(sink_);
        mixer_close(mixer_);
        open_ = false;
    }
    device_pending_ = false;
    if (int status = open_sink(spec)) return status;
    if (device_pending_) return 0;
    if (sink_wants_samples(sink_)) mixer_open(mixer_, sink_.rate);
    open_ = true;
    return 0;
}

int renderer_rate() { return open_ ? sink_.rate : 0; }

void renderer_feed(sound_log& log, machine_time until) {
    if (device_pending_) open_device();
    if (!open_) return;
    log.drain(until, drained_);
    // Nobody hears the null and the silent sinks: their samples are not made.
    if (!sink_wants_samples(sink_)) return;
    samples_.clear();
    mixer_render(mixer_, drained_, until, samples_);
    sink_write(sink_, samples_.data(), samples_.size() / 2);
}

static bool log_empty(const sound_log& log) {
    return log.beeper.empty() && log.ssg.empty() && log.pcm.empty();
}

void renderer_close(sound_log& log, machine_time end) {
    if (device_pending_ && log_empty(log)) device_pending_ = false;
    if (device_pending_) open_device();
    if (!open_) return;
    renderer_feed(log, end);
    if (sink_wants_samples(sink_)) {
        samples_.clear();
        mixer_finish(mixer_, end, samples_);
        sink_write(sink_, samples_.data(), samples_.size() / 2);
    }
    sink_close(sink_);
    mixer_close(mixer_);
    open_ = false;
}

void renderer_set_pump_hook(void (*hook)(machine_time now)) { pump_hook_ = hook; }

static void pump(machine_time now) {
    renderer_feed(machine_sound_log(), now);
    if (pump_hook_) pump_hook_(now);
    sink_pace(sink_, double(now) / double(TICKS_PER_SECOND));
}

int renderer_init_from_env() {
    if (int status = renderer_open(std::getenv("LURVIK_OUT"))) return status;
    machine_set_pump(pump, RENDER_PERIOD);
    return 0;
}

void renderer_start() {
    if (device_pending_) open_device();
}

void renderer_finish() { renderer_close(machine_sound_log(), machine_now()); }
