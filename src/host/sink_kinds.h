// The sinks' own side of host/audio_sink.h: what each kind does, one table of
// operations per kind (host/sink.cpp dispatches on audio_sink::kind).
#pragma once
#include <cstddef>
#include "host/audio_sink.h"

struct sink_ops {
    // 'count' frames of the mixer's floats (16-bit units, unrounded); the
    // kind converts them once to what it stores or plays.
    void (*write)(audio_sink& s, const float* samples, size_t count);
    // Holds the run back to emulated time 'seconds'; true when a key (or a
    // signal) cut the wait short.
    bool (*pace)(audio_sink& s, double seconds);
    // After s.held changed (s.held_since_ns set at a hold).
    void (*hold)(audio_sink& s);
    // Drops what is queued and not yet heard.
    void (*clear)(audio_sink& s);
    // Finishes the kind's own resources; the caller resets the sink.
    void (*close)(audio_sink& s, bool play_out);
    // Async-signal-safe: what the kind can save when the process dies at
    // once (null: nothing).
    void (*die_now)();
};

extern const sink_ops FILE_SINK_OPS;   // host/file_sink.cpp
extern const sink_ops DEVICE_SINK_OPS; // host/device_sink.cpp
extern const sink_ops SILENT_SINK_OPS; // host/device_sink.cpp: the device's stand-in

// The kinds' shared "nothing to do".
void sink_no_write(audio_sink& s, const float* frames, size_t n);
bool sink_no_pace(audio_sink& s, double seconds);
void sink_no_hold(audio_sink& s);
void sink_no_clear(audio_sink& s);
