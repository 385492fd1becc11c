// The mixer: beeper, SSG and PC-9801-86 output rendered together into stereo
// float samples at one output rate, in 16-bit units (full scale 32767), not
// rounded: each output rounds them once (convert.h).
//
// Beeper and SSG level changes become band-limited steps (blip.h) at their
// exact times; their sum passes a one-pole DC blocker, as the coupling
// capacitor of the real audio path does. The PC-9801-86 frames are resampled
// with libsoxr, or copied when the board's rate is the output rate. Rendering
// a log in pieces of any size gives the same samples as rendering it at once.
//
// Every render ends at rest. The board's output is AC-coupled, so a level its
// DAC holds after its last frame (the FIFO ran dry, the program stopped it or
// went on to the next file) does not stay on the line: it fades to zero over
// MIX_REST_FADE_SECONDS after the last frame, and frames that keep coming
// are untouched. At the end of the output every step's kernel and the
// resampler's whole tail are rendered; whatever level is then left on the
// line fades the same way, followed by MIX_REST_SILENCE_SECONDS of silence.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>
#include "sound/analog.h"
#include "sound/blip.h"
#include "machine/sound_log.h"

// Mix levels, in output units (full scale 32767). A beeper step from low to
// high is MIX_BEEPER; level 15 on one SSG channel is MIX_SSG_CHANNEL, so all
// three at 15 equal the beeper. The band-limited kernel's lobes take a pulse
// train to between -0.37 and 1.37 of its height, and the DC blocker can swing
// that whole range either way: at most about 1.75 * 13000 = 22,750, so
// neither source can clip on its own. The PC-9801-86 board keeps its own
// full scale, unchanged; any sum saturates.
constexpr float MIX_BEEPER = 13000.0f;
constexpr float MIX_SSG_CHANNEL = MIX_BEEPER / 3;
constexpr double MIX_DC_BLOCK_HZ = 15.0; // the coupling capacitor's corner

// How a held level comes to rest: a raised-cosine fade this long (short
// enough that no held level lasts between two files, long enough to be a
// soft thump rather than a click), and at the end of the output this much
// silence after it.
constexpr double MIX_REST_FADE_SECONDS = 0.004;
constexpr double MIX_REST_SILENCE_SECONDS = 0.001;

// The SSG's output level for each 4-bit level register value, normalised to
// level 15 (published measurements of the YM2149-type DAC; 6, 5, 3 and 2 are
// filled in geometrically between their measured neighbours, ~3 dB a step).
extern const float SSG_LEVEL_CURVE[16];

struct soxr;

// Band-limited differences from sample 'base' on (the sample at d[off]);
// zero past what is written. Integrating them gives the signal.
struct mixer_steps {
    std::vector<float> d;
    size_t off = 0;
    int64_t base = 0;
    int64_t top = 0; // samples from here on hold no difference yet
};

// The board's DAC after its last frame: the level it held, fading.
struct mixer_held {
    float last[2] = {0, 0};   // the last frame
    int frames = 0;           // held frames since, as far as rendered
    int fade = 1;             // held frames the fade takes
};

struct mixer_pcm_stream {
    bool active = false;
    machine_time period = 0;    // ticks per board frame
    machine_time next_time = 0; // time of the next frame the stream expects
    int64_t out_index = 0;      // output sample where the stream's output goes next
    soxr* resampler = nullptr;  // null when the board's rate is the output rate
    int64_t reach = 0;          // output samples the resampler's filter reaches either side of a frame
    float offset[2] = {0, 0};   // held level at the start, taken off before resampling
    mixer_held held;
    std::vector<float> held_frames; // held frames made
    std::vector<float> scratch; // resampler input
    std::vector<float> made;    // resampler output
};

struct mixer;

// The machine's analog stage (analog.h), beside the line-level mix: the
// board's DAC values as band-limited steps (its hold), the beeper through the
// speaker model. Empty at line level.
struct mixer_machine {
    mixer_steps hold[2];          // the DACs' step differences, left and right
    double hold_level[2] = {0, 0}; // their integrals at the mixer's base - 1
    float dac[2] = {0, 0};        // the DACs' values after the last frame
    bool board_seen = false;      // a frame has come: the hold runs
    machine_time period = 0;      // the board's last frames': ticks per frame
    machine_time next_time = 0;   // where a held frame after them goes
    mixer_held held;
    std::unique_ptr<mixer> beeper; // the beeper alone at line level, once it has sounded
    speaker_model speaker;
    int64_t emitted = 0;          // stereo samples handed out
    std::vector<float> main_out, beeper_out; // made, not yet combined
    sound_log beeper_log, rest_log; // a log's beeper edges, and its SSG changes
};

struct mixer {
    int rate = 0;
    analog_stage analog = ANALOG_LINE;
    uint64_t num = 1, den = 1; // sample position = time * num / den
    uint64_t narrow = 0;       // the largest time whose product with 'num' fits 64 bits
    uint64_t recip = 0;        // 2^64 / den, rounded up: division by 'den' as a multiplication
    uint64_t phase_mul = 0;    // BLIP_PHASES * 2^64 / den, rounded up: a remainder to 8.64 phases
    const blip_kernel* kernel = nullptr; // shared by every mixer at this rate; set by the first step
    int half = 0;              // a step's kernel starts this many samples before it
    int taps = 0;              // differences a step writes
    int row = 0;               // floats a step may touch from its first tap on
    double leak = 1;           // DC blocker: the integrator's factor per sample

    int64_t base = 0;          // first sample not yet output (absolute index)
    mixer_steps line;          // the beeper's and the SSG's steps
    double level = 0;          // their integral at 'base' - 1
    bool started = false;      // the levels below have been taken from a log
    uint8_t beeper_level = 0;
    uint8_t ssg_levels[3] = {0, 0, 0};

    std::vector<float> pcm;    // board output, left/right; 'base' is at frame 'pcm_off'
    size_t pcm_off = 0;
    int64_t pcm_written = 0;   // samples below this are final in 'pcm'
    float pcm_rest[2] = {0, 0}; // the board's output past 'pcm_written'
    mixer_pcm_stream stream;
    mixer_machine machine; // analog == ANALOG_MACHINE only
};

// Sets 'm' up for 'rate' Hz (8000 to 384000), output starting at time 0.
void mixer_open(mixer& m, int rate, analog_stage analog = ANALOG_LINE);
void mixer_close(mixer& m);

// Renders what 'drained' holds (everything before 'until', as sound_log::drain
// gives it) and appends to 'out' every stereo sample that is final: those
// whose value no later event can change. Samples are floats in 16-bit units,
// not yet rounded (convert.h gives them the output's sample type).
void mixer_render(mixer& m, const sound_log& drained, machine_time until, std::vector<float>& out);

// Ends the output at 'end' and appends the rest: at least up to the last
// sample before 'end' (ceil(end * rate / TICKS_PER_SECOND) samples in all),
// and on to the end of the last step's kernel and, while the board's frames
// are resampled, of the resampler's whole tail (fed the held level's fade,
// then enough silence for its filter, and flushed). If a level is left there
// (the DC blocker's, the board's held one, the speaker model's), it fades
// over MIX_REST_FADE_SECONDS and MIX_REST_SILENCE_SECONDS of silence follow,
// so the last millisecond is silence. So the total may exceed
// ceil(end * rate / TICKS_PER_SECOND) by a few milliseconds (at most the
// two fades, the silence and the resampler's reach: under 30 ms); a run
// whose line and board are at rest at 'end' gives exactly that many (on the
// machine, a beeper that has sounded leaves the speaker never quite at
// rest). No mixer_render may follow.
void mixer_finish(mixer& m, machine_time end, std::vector<float>& out);

// The output sample at or before 'time': floor(time * rate / TICKS_PER_SECOND),
// exact for any time.
int64_t mixer_sample_index(const mixer& m, machine_time time);

// Called when the resampler cannot be made or run, with what failed; it must
// not return. The default prints one line on stderr and exits with status 3;
// the renderer puts in its own, which finishes the other outputs first.
extern void (*mixer_failed)(const char* what);
