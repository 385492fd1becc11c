// The renderer: mixes the sounding devices into the chosen sink.
//
// LURVIK_OUT's forms are host/out_spec.h's. A file is checked at start-up
// but created only when the run first has sound; one that exists and is not
// an input of the run is replaced. A PATH ending in '/' names a folder that
// receives one file per input (host/routing.h).
#pragma once
#include <sys/stat.h>
#include <string>
#include <vector>
#include "machine/sound_log.h"
#include "machine/time.h"
#include "sound/settings.h"

// Opens the sink that 'spec', LURVIK_OUT's text, names (null or empty: the
// sound device) and sets the machine's pump to the renderer's own (a feed,
// then the pace), for a run without the host's tick (platform/entry.cpp
// installs that over it). 0 when it parses; otherwise one line on stderr
// naming the variable, and 2.
int renderer_init(const char* spec);
// The sound device, when LURVIK_OUT names it, is opened at the first pump
// after the program starts a player (renderer_sound_coming) or the first feed
// with sound, whichever comes first: a run that plays nothing (the usage
// text, /i, an option error) never opens it, and says nothing of it. Its
// "no sound device" line waits for the program's status line to end
// (host/notice.h).
void renderer_sound_coming();
// How the sound stage renders (LURVIK_MACHINE's analog=), for the mixers
// opened from then on.
void renderer_set_sound(const sound_settings& settings);
// Renders what is left, plays the device's queue out, closes the sink.
void renderer_finish();
// Renders what is left up to now and closes the sink at once: the device's
// queue is not played out (the run is ending on a signal or a failure).
void renderer_end_now();

// The parts of the two above, for callers that drive the renderer themselves.
// 'spec' is a LURVIK_OUT value (null or empty: the default); 0, or 2 after the
// one-line message. Replaces a sink that is open. A file is checked (and, if it
// exists, registered as an output) here, and created at the first feed that
// has sound.
int renderer_open(const char* spec);
// Drains 'log' up to 'until', renders it and hands the samples to the sink.
void renderer_feed(sound_log& log, machine_time until);
// Renders the rest up to 'end' (the run's end), plays out and closes.
void renderer_close(sound_log& log, machine_time end);
int renderer_rate(); // the output rate of the open sink

// A file the program will read, as the platform resolves its arguments
// before the program starts.
struct renderer_input {
    dev_t dev;
    ino_t ino;
    std::string host_path;
    std::string argument; // the argument that named it, for messages
};
// No output may be one of the run's inputs: the file output, or a folder's
// file for any input. 0; or one line on stderr naming both, and 2. With a
// folder, each input's file is named here (host/routing.h), and inputs that
// would share one are said in one line.
int renderer_check_inputs(const std::vector<renderer_input>& inputs);

// The platform has opened the input 'host_path' ('st' its fstat): with a
// folder for output, the input's own output takes over at its next sound
// (created then, or continued when the input has played before).
void renderer_input_opened(const std::string& host_path, const struct stat& st);

// How often the machine calls the pump, in emulated time.
constexpr machine_time RENDER_PERIOD = TICKS_PER_SECOND / 200;

// The two ends of a pump: the machine's sound up to 'now' fed to the sink,
// and the run paced to emulated time 'now' (the sink's pace; true when a key
// cut the wait short, for the caller to take it at once). Between them the
// host does its own periodic work (platform/entry.cpp).
void renderer_pump_feed(machine_time now);
bool renderer_pace(machine_time now);
// Drops what the sound device has queued and not yet played (STOP, q, S end
// the sound at once); nothing for other sinks.
void renderer_clear();

// For the host's tick: holds the run where it is until 'still_held' returns
// false. Emulated time does not move; the sink is held (host/audio_sink.h:
// the device pauses and keeps its queue, the silent sink's clock stops), and
// 'still_held' is asked again and again (it waits a little for the terminal
// itself). A signal waiting to end the run is taken (exit_poll).
void renderer_hold(bool (*still_held)());

// Seeking on: from now until emulated time 'until' the run is neither paced
// nor heard. The pace returns at once and the output samples of that span
// (by the mixer's index) are dropped from every output (the mixer still
// renders them, so that its state goes on as it would); what the device has
// queued is dropped at the start. Called again while seeking, it moves the
// end. The seek ends by itself at 'until'; 0 ends it now. The program sees
// only time passing: emulated time moves as it always does.
void renderer_seek(machine_time until);
// The end of the seek's span while any of it is left to drop; 0 when none.
machine_time renderer_seek_until();

// The gain on the output: LURVIK_OUT's gain=DB plus the live offset, which
// renderer_gain_step moves by 'db' (the 9 and 0 keys), the total kept within
// gain=DB's range. Applied to the mix before its one rounding.
void renderer_gain_step(double db);
double renderer_gain_db();

// An unpaced run (null or a file) that repeats for ever would fill the disk:
// it is stopped once this much emulated time has been rendered.
constexpr machine_time RENDER_BOUND_DEFAULT = 600 * TICKS_PER_SECOND;
// The emulated time at which an unpaced run is to be stopped: max=SECONDS
// when given, else RENDER_BOUND_DEFAULT when 'repeat' is on; 0 for none
// (no bound, or a paced sink: the device).
machine_time renderer_bound(bool repeat);
