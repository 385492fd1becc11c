// Where rendered sound goes: a WAV or FLAC file, the host's sound device, or
// nowhere (discarded, or silent at the wall clock's pace when there is no device).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum sink_kind {
    SINK_NULL,   // discard, unpaced
    SINK_FILE,   // libsndfile: .flac by extension, else WAV; 16-bit stereo, unpaced
    SINK_DEVICE, // SDL2 audio in queue mode, paced to keep 50-100 ms queued
    SINK_SILENT, // no device could be opened: discard, paced to the wall clock
};

struct audio_sink {
    sink_kind kind = SINK_NULL;
    int rate = 0;                 // frames per second
    void* file = nullptr;         // SNDFILE*
    uint32_t device = 0;          // SDL_AudioDeviceID
    uint32_t device_frames = 0;   // the device's own buffer, in frames
    uint64_t frames = 0;          // frames written so far
    int64_t wall_start_ns = -1;   // SINK_SILENT: the wall clock at the first pace
};

// Each open returns true, or false with a one-line reason in 'error'.
bool sink_open_file(audio_sink& s, const std::string& path, int rate, std::string& error);
// Opens the default device asking for 'rate' (it may offer another; s.rate says).
bool sink_open_device(audio_sink& s, int rate, std::string& error);
void sink_open_null(audio_sink& s, int rate);
void sink_open_silent(audio_sink& s, int rate);

// True when samples written are heard or kept (a file or the device).
bool sink_wants_samples(const audio_sink& s);
// 'count' stereo frames, left and right interleaved.
void sink_write(audio_sink& s, const int16_t* frames, size_t count);
// Holds the caller back so that emulated time 'seconds' does not run ahead
// of what is heard: the device keeps 50-100 ms queued; the silent sink keeps
// emulated time within 50-100 ms ahead of the wall clock. Others return.
void sink_pace(audio_sink& s, double seconds);
// Plays the device's queue out, closes the file or the device.
void sink_close(audio_sink& s);

// Monotonic wall clock, in nanoseconds, and a sleep that survives signals.
int64_t host_clock_ns();
void host_sleep_ns(int64_t ns);
