// The device sink: SDL2 audio in queue mode, pacing, and the silent stand-in.
#include <SDL.h>
#include <dlfcn.h>
#include <signal.h>
#include <string>
#include <vector>
#include "host/audio_sink.h"
#include "host/clock.h"
#include "host/notice.h"
#include "host/run_exit.h"
#include "host/sink_kinds.h"
#include "sound/convert.h"

// The silent sink's lead on the wall clock: as the device's queue by default.
constexpr double QUEUE_HIGH_S = 0.100; // above this much ahead, wait...
constexpr double QUEUE_LOW_S = 0.060;  // ...until this much is left

// SDL2 is loaded when a device is first listed or opened, not at start:
// linked, it and the libraries it pulls in (X11, Wayland, PulseAudio...)
// cost every run several milliseconds, most of them runs that never touch
// a device (files, the null sink, /i, --help). Only the functions below are
// used; each is looked up by name in the library the Debian package depends
// on (libsdl2-2.0-0, by its soname).
#define SDL_FUNCTIONS(F)                                                                         \
    F(SDL_GetVersion) F(SDL_GetError) F(SDL_SetHintWithPriority) F(SDL_InitSubSystem)             \
    F(SDL_QuitSubSystem) F(SDL_GetCurrentAudioDriver) F(SDL_GetNumAudioDevices)                  \
    F(SDL_GetAudioDeviceName) F(SDL_OpenAudioDevice) F(SDL_CloseAudioDevice)                     \
    F(SDL_PauseAudioDevice) F(SDL_QueueAudio) F(SDL_GetQueuedAudioSize) F(SDL_ClearQueuedAudio)
static struct {
#define SDL_POINTER(name) decltype(&::name) name;
    SDL_FUNCTIONS(SDL_POINTER)
#undef SDL_POINTER
} sdl;

static const char SDL_LIBRARY[] = "libSDL2-2.0.so.0";

// True once every function is found; else false, with the reason.
static bool load_sdl(std::string& error) {
    static bool loaded = false;
    static std::string why;
    if (loaded) return true;
    if (!why.empty()) {
        error = why;
        return false;
    }
    void* lib = dlopen(SDL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* e = dlerror();
        why = std::string("cannot load ") + SDL_LIBRARY + ": " + (e ? e : "not found");
        error = why;
        return false;
    }
#define SDL_LOOKUP(name)                                                                     \
    if (!(sdl.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name)))) {              \
        why = std::string(SDL_LIBRARY) + " has no " #name;                                   \
        error = why;                                                                         \
        return false;                                                                        \
    }
    SDL_FUNCTIONS(SDL_LOOKUP)
#undef SDL_LOOKUP
    loaded = true;
    return true;
}

// Loading SDL2 for its version alone would cost --version more than the
// rest of its run: until a device has been listed or opened, the version is
// that of the headers the program was built with, and says so.
std::string sink_sdl_version() {
    SDL_version v;
    if (!sdl.SDL_GetVersion) {
        SDL_VERSION(&v);
        return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch) +
               " (built with; loaded when a device opens)";
    }
    sdl.SDL_GetVersion(&v);
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

// ALSA prints its own lines on stderr while SDL probes a machine without a
// sound card; the one line the sink prints says all the user needs. SDL
// loads ALSA itself when it probes; the library is loaded here first (the
// same one SDL then gets) to set its error handler, and stays loaded. No
// ALSA: nothing to quiet.
typedef void (*alsa_error_handler)(const char* file, int line, const char* function, int err, const char* fmt, ...);
static void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

static void quiet_alsa_lines() {
    static bool done = false;
    if (done) return;
    done = true;
    void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    auto set_handler = reinterpret_cast<int (*)(alsa_error_handler)>(dlsym(lib, "snd_lib_error_set_handler"));
    if (set_handler) set_handler(quiet_alsa);
}

// SDL's audio is started with every signal blocked, so that the threads SDL
// and the sound library start (ALSA's hot-plug watch, a sound server's
// client) inherit the mask: signals reach the program's own thread, whose
// waits take them.
struct signals_blocked {
    sigset_t old;
    signals_blocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old);
    }
    ~signals_blocked() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
};

// ALSA's lines off stderr, and SDL's hands off the signals, before SDL's
// audio starts; false (with the reason) when SDL would not let go of them.
static bool prepare_sdl(std::string& error) {
    if (!load_sdl(error)) return false;
    quiet_alsa_lines();
    // Signals are the run's own (host/run_exit.h, platform/signals.h): SDL
    // must not take SIGINT or SIGTERM, whatever the environment says.
    if (!sdl.SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE)) {
        error = "SDL would take the signals";
        return false;
    }
    return true;
}

sink_device_list sink_list_devices() {
    sink_device_list list;
    if (!prepare_sdl(list.error)) return list;
    signals_blocked blocked;
    if (sdl.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        list.error = sdl.SDL_GetError();
        return list;
    }
    list.started = true;
    if (const char* driver = sdl.SDL_GetCurrentAudioDriver()) list.driver = driver;
    int n = sdl.SDL_GetNumAudioDevices(0);
    list.listed = n >= 0;
    for (int i = 0; i < n; i++)
        if (const char* name = sdl.SDL_GetAudioDeviceName(i, 0)) list.names.push_back(name);
    sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return list;
}

// SDL's own buffer: 1024 frames, or less for a short queue, so that the
// device's buffer is at most half of what is queued (a power of two, as
// SDL's drivers prefer, from 256 frames).
static uint16_t device_buffer_frames(int rate, int buffer_ms) {
    uint16_t frames = 1024;
    while (frames > 256 && frames * 2000.0 > double(buffer_ms) * rate) frames /= 2;
    return frames;
}

static SDL_AudioDeviceID open_device(int rate, const std::string& name, int buffer_ms, SDL_AudioSpec& have,
                                     std::string& error) {
    signals_blocked blocked;
    if (sdl.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = sdl.SDL_GetError();
        return 0;
    }
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = device_buffer_frames(rate, buffer_ms);
    SDL_AudioDeviceID dev =
        sdl.SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (dev == 0) {
        error = sdl.SDL_GetError();
        if (!name.empty()) error = "\"" + name + "\": " + error;
        sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    return dev;
}

bool sink_open_device(audio_sink& s, int rate, const std::string& name, int buffer_ms, std::string& error) {
    if (!prepare_sdl(error)) return false;
    SDL_AudioSpec have{};
    SDL_AudioDeviceID dev = open_device(rate, name, buffer_ms, have, error);
    if (dev == 0) return false;
    s = audio_sink{};
    s.kind = SINK_DEVICE;
    s.rate = have.freq;
    s.device = dev;
    s.device_frames = have.samples;
    s.queue_high_s = buffer_ms / 1000.0;
    s.queue_low_s = buffer_ms * 3 / 5000.0; // three fifths, as 60 ms of 100
    return true;
}

static double queued_seconds(const audio_sink& s) {
    return double(sdl.SDL_GetQueuedAudioSize(s.device)) / 4 / s.rate;
}

// The device opens paused: started with a few samples queued, its first pull
// of a whole buffer would run the queue dry and cut the start of the sound.
// It starts once the low mark is queued, the level the pacing keeps from then
// on (SDL's buffer is at most half the high mark, so less than the low one).
static void start_device(audio_sink& s) {
    s.started = true;
    if (!s.held) sdl.SDL_PauseAudioDevice(s.device, 0);
}

// The device refused samples or stopped taking them: the run goes on,
// silently at the wall clock's pace.
static void go_silent(audio_sink& s, const char* why) {
    notice_say(std::string("lurvik: the sound device ") + why + "; going on silently\n");
    sdl.SDL_ClearQueuedAudio(s.device);
    s.kind = SINK_SILENT;
    s.wall_start_ns = -1;
}

static void device_write(audio_sink& s, const float* samples, size_t count) {
    static std::vector<int16_t> converted;
    converted.resize(2 * count);
    sound_to_int16(samples, 2 * count, converted.data());
    if (sdl.SDL_QueueAudio(s.device, converted.data(), uint32_t(count * 4)) != 0) {
        std::string why = std::string("refused samples (") + sdl.SDL_GetError() + ")";
        return go_silent(s, why.c_str());
    }
    if (!s.started && queued_seconds(s) >= s.queue_low_s) start_device(s);
}

// The queue drains at the device's rate: the wait is for most of the
// excess, then the level is looked at again; a key typed cuts it short (the
// host's tick takes it at once). A device that stops taking samples for a
// second is given up: the run goes on silently at the wall clock.
static bool device_pace(audio_sink& s, double) {
    if (!s.started) return false;
    double q = queued_seconds(s);
    if (q <= s.queue_high_s) return false;
    int64_t moved = host_clock_ns();
    while (q > s.queue_low_s) {
        exit_poll();
        if (host_wait_ns(int64_t((q - s.queue_low_s) * 1e9) + 1'000'000)) return true;
        double now_q = queued_seconds(s);
        if (now_q < q) moved = host_clock_ns();
        else if (host_clock_ns() - moved > 1'000'000'000) {
            go_silent(s, "stopped playing");
            return false;
        }
        q = now_q;
    }
    return false;
}

static void device_hold(audio_sink& s) {
    if (s.started) sdl.SDL_PauseAudioDevice(s.device, s.held ? 1 : 0);
}

static void device_clear(audio_sink& s) { sdl.SDL_ClearQueuedAudio(s.device); }

static void close_sdl(audio_sink& s) {
    sdl.SDL_CloseAudioDevice(s.device);
    sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// With 'play_out' the queue is played out; given up if the device stops
// taking samples, or a signal is to end the run. The device's own buffer is
// then SDL's: its audio thread waits two buffers' time for the drain before
// the close returns (SDL_RunAudio, SDL 2.0 to 2.26).
static void device_close(audio_sink& s, bool play_out) {
    if (play_out) {
        s.held = false;
        start_device(s);
    }
    double last = play_out ? queued_seconds(s) : 0;
    int64_t stalled_since = host_clock_ns();
    while (last > 0 && !exit_signal) {
        exit_poll();
        host_sleep_ns(5'000'000);
        double q = queued_seconds(s);
        if (q < last) stalled_since = host_clock_ns();
        else if (host_clock_ns() - stalled_since > 1'000'000'000) break;
        last = q;
    }
    close_sdl(s);
}

const sink_ops DEVICE_SINK_OPS = {device_write, device_pace, device_hold, device_clear, device_close, nullptr};

// The silent sink keeps emulated time within 60-100 ms ahead of the wall
// clock; the wall clock it counts from stands still while it is held.
static bool silent_pace(audio_sink& s, double seconds) {
    int64_t now = host_clock_ns();
    if (s.wall_start_ns < 0) s.wall_start_ns = now - int64_t(seconds * 1e9);
    double ahead = seconds - double(now - s.wall_start_ns) / 1e9;
    if (ahead > QUEUE_HIGH_S) return host_wait_ns(int64_t((ahead - QUEUE_LOW_S) * 1e9));
    return false;
}

static void silent_hold(audio_sink& s) {
    if (!s.held && s.wall_start_ns >= 0) s.wall_start_ns += host_clock_ns() - s.held_since_ns;
}

// A device given up for silence is closed with the sink.
static void silent_close(audio_sink& s, bool) {
    if (s.device) close_sdl(s);
}

const sink_ops SILENT_SINK_OPS = {sink_no_write, silent_pace, silent_hold, sink_no_clear, silent_close, nullptr};
