// The sinks' one interface: each call goes to the table of the sink's kind.
#include <iterator>
#include "host/audio_sink.h"
#include "host/clock.h"
#include "host/run_exit.h"
#include "host/sink_kinds.h"

bool sink_no_pace(audio_sink&, double) { return false; }
void sink_no_hold(audio_sink&) {}
void sink_no_clear(audio_sink&) {}
void sink_no_write(audio_sink&, const float*, size_t) {}

namespace {

void null_close(audio_sink&, bool) {}

const sink_ops NULL_SINK_OPS = {sink_no_write, sink_no_pace, sink_no_hold, sink_no_clear, null_close, nullptr};

// In sink_kind's order.
const sink_ops* const KINDS[] = {&NULL_SINK_OPS, &FILE_SINK_OPS, &DEVICE_SINK_OPS, &SILENT_SINK_OPS};
// The array is indexed by the kind's value: four entries need SINK_SILENT to be 3. A missing entry
// fails here, two swapped ones do not.
static_assert(std::size(KINDS) == SINK_SILENT + 1);

const sink_ops& ops(const audio_sink& s) { return *KINDS[s.kind]; }

} // namespace

void sink_open_null(audio_sink& s, int rate) {
    // Overwrites the sink without calling its old kind's close, so an open one goes through
    // sink_close first.
    s = audio_sink{};
    s.kind = SINK_NULL;
    s.rate = rate;
}

void sink_open_silent(audio_sink& s, int rate) {
    s = audio_sink{};
    s.kind = SINK_SILENT;
    s.rate = rate;
}

bool sink_wants_samples(const audio_sink& s) { return s.kind == SINK_FILE || s.kind == SINK_DEVICE; }

void sink_write(audio_sink& s, const float* samples, size_t count) {
    // Counted for every kind, even those whose write does nothing.
    s.frames += count;
    if (count) ops(s).write(s, samples, count);
}

bool sink_pace(audio_sink& s, double seconds) {
    bool woken = ops(s).pace(s, seconds);
    // A signal that cut the wait short is taken here, so this call may not return.
    exit_poll();
    return woken;
}

void sink_hold(audio_sink& s, bool held) {
    if (held == s.held) return;
    s.held = held;
    // Left alone on release, so the kind's hold can still read when the hold began.
    if (held) s.held_since_ns = host_clock_ns();
    ops(s).hold(s);
}

void sink_clear(audio_sink& s) { ops(s).clear(s); }

void sink_close(audio_sink& s, bool play_out) {
    // Must precede the reset, which wipes the kind that ops() dispatches on.
    ops(s).close(s, play_out);
    s = audio_sink{};
}

// Gets no sink, so it asks every kind, open or not.
void sink_die_now() {
    for (const sink_ops* k : KINDS)
        if (k->die_now) k->die_now();
}
