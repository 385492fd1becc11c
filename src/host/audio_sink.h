// Where rendered sound goes: a sound file (host/formats.h), the host's sound
// device, or nowhere (discarded, or silent at the wall clock's pace when there
// is no device). Each kind is one table of operations (host/sink_kinds.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "host/formats.h"

enum sink_kind {
    SINK_NULL,   // discard, unpaced
    SINK_FILE,   // libsndfile: a row of host/formats.h, stereo, unpaced
    SINK_DEVICE, // SDL2 audio in queue mode, paced to keep 60-100 ms queued (or as asked)
    SINK_SILENT, // no device could be opened: discard, paced to the wall clock
};

struct audio_sink {
    sink_kind kind = SINK_NULL;
    int rate = 0;                 // frames per second
    void* file = nullptr;         // SNDFILE*
    void* file_io = nullptr;      // the file's descriptor and last error, for libsndfile's virtual I/O
    sample_type file_type = SAMPLE_16; // what the file stores (floats for a lossy format)
    std::string path;             // the file's host path, for messages
    bool copy = false;            // a file being continued by a copy, which takes 'path' at the close
    uint64_t room = UINT64_MAX;   // frames the file can still take (a WAV's 4 GiB)
    bool failed = false;          // a write or close failed (reported); nothing more is written
    uint32_t device = 0;          // SDL_AudioDeviceID
    uint32_t device_frames = 0;   // the device's own buffer, in frames
    double queue_high_s = 0;      // SINK_DEVICE: above this much queued the run waits...
    double queue_low_s = 0;       // ...until this much is left
    bool started = false;         // SINK_DEVICE: playing; it opens paused and starts once its queue is primed
    bool held = false;            // sink_hold: paused by the user
    int64_t held_since_ns = 0;    // when the hold began
    uint64_t frames = 0;          // frames written so far
    uint64_t header_frames = 0;   // frames the file's header counted at its last update
    int64_t wall_start_ns = -1;   // SINK_SILENT: the wall clock at the first pace
};

// Whether 'path' can take the sound file, checked without creating or
// opening anything: true, or false with a one-line reason in 'error' (a
// folder, a folder that does not exist or cannot be written, a file that
// cannot be written, a file that is already an output of the run). A file
// that exists already is registered as an output (host/outputs.h), so that
// the run never reads it; 'exists' says whether it did.
bool sink_check_file(const std::string& path, bool& exists, std::string& error);
// Whether files can be made in folder 'path': true, or false with a one-line
// reason in 'error' (it does not exist, is no folder, cannot be written).
bool sink_check_folder(const std::string& path, std::string& error);
// How a file is written: its format's row, the sample type (one the row
// takes; the lossy formats take floats whatever it says) and, for a format
// that holds tags, the title (the input's name; empty: none).
struct sink_file_options {
    const sound_format* format = nullptr;
    sample_type type = SAMPLE_16;
    std::string title;
    bool in_folder = false; // a name the run made in a folder: a symbolic link or special file there is refused
};
// The most a WAV's RIFF size says (2^32 - 1): a render that would pass it
// ends there, an output failure. Tests make it small.
extern uint64_t sink_riff_max;
// Creates the file or replaces it (the caller has checked that it is no input
// of the run) and registers it as an output; true, or false with a one-line
// reason in 'error'. The file is begun without a name (O_TMPFILE) and given
// its name once its header is written, so that a name never holds an empty
// file; a file at the name that another process holds locked (flock, as this
// one holds its own while it is written) is neither replaced nor touched. A
// plain file is replaced by a new one; a special one (a device) is written
// through. In a folder, a symbolic link or special file at the name is refused. A repairable format's header has its frame
// count brought up to date every half second of sound written, so that a
// process killed outright leaves less than a second unaccounted.
bool sink_open_file(audio_sink& s, const std::string& path, int rate, const sink_file_options& o, std::string& error);
// Opens a file this run made and closed, to write on at its end. A WAV is
// opened to be written on (what it costs is what is added). libsndfile
// appends to no other format: its frames are copied into a new file without
// a name, which takes its place at the close and on every way out; until the
// copy is whole the file stays as it was. The samples keep their type
// exactly; a lossy format's are decoded and encoded again. A file that is no
// longer this run's (replaced, or locked by another process) is refused.
// True, or false with a one-line reason in 'error'.
bool sink_continue_file(audio_sink& s, const std::string& path, int rate, const sink_file_options& o, std::string& error);
// A file set aside open while another is written, and taken up again to be
// written on where it stands (libsndfile appends to no format but WAV):
// sink_park_file writes what is gathered (and a WAV's header), so that
// nothing of it waits in the one block a signal's way out saves;
// sink_resume_file makes it the file being written again. One file is being
// written at a time; those set aside stay open, and locked, so that no other
// process takes them meanwhile, until they are taken up to be closed.
void sink_park_file(audio_sink& s);
void sink_resume_file(audio_sink& s);
// Takes the files of the checks and creations so far off the registry of
// outputs (the renderer is opened again, for another run).
void sink_forget_file();
// What SDL's audio driver offers, for --list-devices and LURVIK_OUT=device:NAME.
struct sink_device_list {
    bool started = false;           // the audio subsystem started; else 'error' says why
    bool listed = false;            // the driver lists its devices (some cannot: any name may do)
    std::string driver;             // the driver's name, when started
    std::string error;              // SDL's reason, when not started
    std::vector<std::string> names; // the output devices, as SDL names them
};
// Starts SDL's audio just long enough to list the output devices (no device is opened).
sink_device_list sink_list_devices();
// The version of the SDL2 library the device sink has loaded ("2.26.5"), or,
// before it is loaded, that of the headers built with (marked so).
std::string sink_sdl_version();

// The queued latency of the device sink by default, and the range that
// LURVIK_OUT's buffer=MS takes.
constexpr int DEVICE_BUFFER_MS = 100, DEVICE_BUFFER_MIN_MS = 20, DEVICE_BUFFER_MAX_MS = 2000;
// Opens the output device named 'name' (empty: the default) asking for
// 'rate' (it may offer another; s.rate says); the run is paced to keep at
// most 'buffer_ms' and at least 0.6 of it queued. It starts playing once it
// holds that low mark, so that the first sound is not cut by the device's
// first pull (or at the close, for a shorter sound).
bool sink_open_device(audio_sink& s, int rate, const std::string& name, int buffer_ms, std::string& error);
void sink_open_null(audio_sink& s, int rate);
void sink_open_silent(audio_sink& s, int rate);

// True when samples written are heard or kept (a file or the device).
bool sink_wants_samples(const audio_sink& s);
// 'count' stereo frames, left and right interleaved, as the mixer gives them
// (16-bit units, unrounded), converted once (sound/convert.h) to what the
// sink stores or plays. A file is written in blocks of 64 KiB. A file that
// cannot be written is an output failure (host/run_exit.h: the run ends, status 3); a
// device that refuses samples is given up for silence with one line on stderr.
void sink_write(audio_sink& s, const float* frames, size_t count);
// Holds the caller back so that emulated time 'seconds' does not run ahead
// of what is heard: the device keeps 60-100 ms queued (or as opened); the
// silent sink keeps emulated time within 60-100 ms ahead of the wall clock.
// Others return. The wait is on the terminal (host/clock.h): true when a key
// typed (or a signal) cut it short, for the caller to take the key now.
// A signal waiting to end the run is taken here (exit_poll).
bool sink_pace(audio_sink& s, double seconds);
// Holds the sink where it is (true) or lets it go on (false): the device
// pauses with its queue kept; the silent sink's wall clock stands still.
void sink_hold(audio_sink& s, bool held);
// Drops what the device has queued and not yet played (STOP, q, S: the
// sound ends now, not a buffer later); the other sinks have nothing to drop.
void sink_clear(audio_sink& s);
// Closes the file (its header made final; failures reported) or the device;
// with 'play_out' the device first plays its queue out.
void sink_close(audio_sink& s, bool play_out = true);

// Async-signal-safe, for a process about to die of a signal: true while a
// sound file is open; and what every kind can save (host/sink_kinds.h): the
// file's last block written, a WAV's RIFF and data sizes set from its length
// so that it holds every whole frame written (a FLAC cannot be saved so), and
// a file being continued put in its place.
bool sink_file_is_open();
void sink_die_now();
