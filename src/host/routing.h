// One output file per input (LURVIK_OUT=PREFIX:DIR/): which input's file the
// rendered samples go to, and where each switch falls.
//
// Every input has a file of its own, DIR/NAME.EXT, NAME its host name
// without its extension and EXT the format's. Inputs of one run that would
// share a name get names of their own: each of them takes its extension into
// its name (song.flac and song.ogg: song-flac.wav and song-ogg.wav), and
// those still alike then take -2, -3, ... in the order of the command line.
//
// The platform says when an input is opened; its file takes over at the
// input's first sound, so the quiet after one input, until the next one
// sounds, stays in the file before. The switch is a sample index: when the
// next input's first sound is found at time t, the samples from the mixer's
// index of t on go to its file (the mixer hands out samples later than the
// log is drained, by its resampler's delay). Laid end to end the files are
// the whole run's render. An input opened again goes on in its own file,
// kept open (and locked) meanwhile, up to ROUTING_KEPT_MAX of them, so that
// going back costs what is added, not a copy of what is there; beyond them a
// WAV is opened again and written on at its end, another format's copied.
#pragma once
#include <sys/stat.h>
#include <cstdint>
#include <string>
#include <vector>
#include "host/audio_sink.h"
#include "host/formats.h"
#include "machine/sound_log.h"
#include "sound/convert.h"

struct mixer;

struct routed_input {
    dev_t dev = 0;
    ino_t ino = 0;        // the input
    std::string input;    // its host path, for messages
    std::string path;     // its output's host path
    bool made = false;    // the output was created (and closed again unless it is the current one)
    bool refused = false; // it cannot be made: the input's sound goes nowhere
    bool sounded = false; // the input's sound began in this run
    audio_sink kept;      // its output set aside open (not a WAV), while another is written
};

// Outputs kept open while others are written, at most (a descriptor each):
// one beyond is closed.
constexpr int ROUTING_KEPT_MAX = 32;

struct routing_cut {
    int64_t at = 0; // the output sample from which on...
    long to = -1;   // ...the samples go to inputs[to]'s output
};

struct routing {
    bool on = false;                      // a folder is the output
    std::string dir;                      // ends in '/'
    const sound_format* format = nullptr;
    sample_type type = SAMPLE_16;
    int rate = 0;
    std::vector<routed_input> inputs;
    long current = -1;                    // the output being written, -1 for none
    long pending = -1;                    // the input opened last, whose output takes over at its first sound
    std::vector<routing_cut> cuts;        // switches found, not yet reached, in order
    int64_t handed = 0;                   // samples handed out since the output was opened
    // Where the PC-9801-86 frames stood at the last drain: the board plays its
    // FIFO out after the program has moved on to the next file, and frames that
    // go straight on from there are still the file before's.
    machine_time pcm_end = 0, pcm_period = 0;
    int kept = 0;                         // outputs set aside open
};

// The names of the outputs of inputs with these host paths (file names
// without a folder, the format's 'extension' appended), distinct as the
// rule above makes them; 'renamed' gets one line's text per group of inputs
// that would have shared a name (without "lurvik: " and the line feed).
std::vector<std::string> routing_names(const std::vector<std::string>& host_paths, const std::string& extension,
                                       const std::string& dir, std::vector<std::string>* renamed);

// The platform has opened the input (its host path, its fstat): it is looked
// up, or added with a name beside the others' (an input the run did not
// resolve before it started; a refusal is said in one line).
void routing_input_opened(routing& r, const std::string& host_path, const struct stat& st);

// Before 'log' is drained up to 'until': with an input waiting for its first
// sound, a switch to its output at the mixer's index of that sound's time.
void routing_find_cut(routing& r, const sound_log& log, machine_time until, const mixer& m);
// After the drain: where the board's frames stood.
void routing_drained(routing& r, const sound_log& drained);

// Hands 'count' frames on to 'sink', switching outputs at every cut that
// they reach. An output that cannot be made or continued is an output
// failure (host/run_exit.h). 'frames' null: the frames are not heard (a
// seek) and none is written, but the switches they pass are made.
void routing_write(routing& r, audio_sink& sink, const float* frames, size_t count);
// At the run's end: cuts that the samples did not reach are taken (their
// outputs made), and every input that sounded without an output is an
// output failure (status 3, one line naming it).
void routing_end(routing& r, audio_sink& sink);
// Closes the outputs set aside open (after the current one's close; also on
// the ways out that end the run from inside an output).
void routing_close(routing& r);
