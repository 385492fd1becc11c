// The device sink: SDL2 audio in queue mode, pacing, and the silent stand-in.
#include <SDL.h>
#include <alsa/asoundlib.h>
#include <time.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include "host/audio_sink.h"

void sink_write_file(audio_sink& s, const int16_t* frames, size_t count);
void sink_close_file(audio_sink& s);

constexpr double QUEUE_HIGH_S = 0.100; // above this much queued, wait...
constexpr double QUEUE_LOW_S = 0.060;  // ...until this much is left

int64_t host_clock_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void host_sleep_ns(int64_t ns) {
    if (ns <= 0) return;
    timespec t{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {}
}

// ALSA prints its own lines on stderr while SDL probes a machine without a
// sound card; the one line the sink prints says all the user needs.
static void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

bool sink_open_device(audio_sink& s, int rate, std::string& error) {
    snd_lib_error_set_handler(quiet_alsa);
    // The program's SIGINT handling is its own; SDL must not take the signal.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (dev == 0) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    s = audio_sink{};
    s.kind = SINK_DEVICE;
    s.rate = have.freq;
    s.device = dev;
    s.device_frames = have.samples;
    SDL_PauseAudioDevice(dev, 0);
    return true;
}

void sink_write(audio_sink& s, const int16_t* frames, size_t count) {
    s.frames += count;
    if (count == 0) return;
    if (s.kind == SINK_FILE) sink_write_file(s, frames, count);
    if (s.kind == SINK_DEVICE) SDL_QueueAudio(s.device, frames, uint32_t(count * 4));
}

static double queued_seconds(const audio_sink& s) {
    return double(SDL_GetQueuedAudioSize(s.device)) / 4 / s.rate;
}

void sink_pace(audio_sink& s, double seconds) {
    if (s.kind == SINK_DEVICE) {
        double q = queued_seconds(s);
        if (q <= QUEUE_HIGH_S) return;
        // The queue drains at the device's rate: sleep for most of the
        // excess, then check again. A device that stops taking samples for
        // a second is given up: the run goes on silently at the wall clock.
        int64_t moved = host_clock_ns();
        while (q > QUEUE_LOW_S) {
            host_sleep_ns(int64_t((q - QUEUE_LOW_S) * 1e9) + 1'000'000);
            double now_q = queued_seconds(s);
            if (now_q < q) moved = host_clock_ns();
            else if (host_clock_ns() - moved > 1'000'000'000) {
                std::fprintf(stderr, "lurvik: the sound device stopped playing; going on silently\n");
                SDL_ClearQueuedAudio(s.device);
                s.kind = SINK_SILENT;
                s.wall_start_ns = -1;
                return;
            }
            q = now_q;
        }
    } else if (s.kind == SINK_SILENT) {
        int64_t now = host_clock_ns();
        if (s.wall_start_ns < 0) s.wall_start_ns = now - int64_t(seconds * 1e9);
        double ahead = seconds - double(now - s.wall_start_ns) / 1e9;
        if (ahead > QUEUE_HIGH_S) host_sleep_ns(int64_t((ahead - QUEUE_LOW_S) * 1e9));
    }
}

void sink_close(audio_sink& s) {
    if (s.kind == SINK_FILE) sink_close_file(s);
    if (s.kind == SINK_SILENT && s.device) {
        SDL_CloseAudioDevice(s.device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    if (s.kind == SINK_DEVICE && s.device) {
        // Play the queue out, then the device's own buffer; give up if the
        // device stops taking samples.
        double last = queued_seconds(s);
        int64_t stalled_since = host_clock_ns();
        while (last > 0) {
            host_sleep_ns(5'000'000);
            double q = queued_seconds(s);
            if (q < last) stalled_since = host_clock_ns();
            else if (host_clock_ns() - stalled_since > 1'000'000'000) break;
            last = q;
        }
        host_sleep_ns(int64_t(2e9 * s.device_frames / s.rate) + 20'000'000);
        SDL_CloseAudioDevice(s.device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    s = audio_sink{};
}
