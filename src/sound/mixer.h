// The mixer: beeper, SSG and PC-9801-86 output rendered together into 16-bit
// stereo samples at one output rate.
//
// Beeper and SSG level changes become band-limited steps (blip.h) at their
// exact times; their sum passes a one-pole DC blocker, as the coupling
// capacitor of the real audio path does. The PC-9801-86 frames are resampled
// with libsoxr, or copied when the board's rate is the output rate. Rendering
// a log in pieces of any size gives the same samples as rendering it at once.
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

// The SSG's output level for each 4-bit level register value, normalised to
// level 15 (published measurements of the YM2149-type DAC; 6, 5, 3 and 2 are
// filled in geometrically between their measured neighbours, ~3 dB a step).
extern const float SSG_LEVEL_CURVE[16];

struct soxr;

struct mixer_pcm_stream {
    bool active = false;
    machine_time period = 0;    // ticks per board frame
    machine_time next_time = 0; // time of the next frame the stream expects
    int64_t out_index = 0;      // output sample where the stream's output goes next
    soxr* resampler = nullptr;  // null when the board's rate is the output rate
    float offset[2] = {0, 0};   // held level at the start, taken off before resampling
    std::vector<float> scratch; // resampler input and output
};

struct mixer;

// Floats of a step on pairs (left, right): each tap twice, room to start 2 floats early.
inline int blip_stereo_row(const blip_kernel& k) { return 2 * k.taps + 4; }

// A stereo kernel row interpolated at one 8.24 position, both alignments.
struct mixer_hold_row {
    uint32_t pos = ~0u; // ~0: none yet
    std::vector<blip_v4> row[2]; // blip_stereo_row floats each
};
constexpr int MIXER_HOLD_ROWS = 8; // positions kept, by the low bits of the phase

// The machine's analog stage (analog.h), beside the line-level mix: the
// board's DAC values as band-limited steps (its hold), the beeper through the
// speaker model. Empty at line level.
struct mixer_machine {
    std::vector<float> hold;      // the DACs' step differences, left/right
    int64_t hold_base = 0;        // the sample at hold[HOLD_MARGIN]
    int64_t hold_done = 0;        // samples below this are integrated into 'pcm'
    int64_t hold_top = 0;         // samples from here on hold no difference yet
    double hold_level[2] = {0, 0}; // the integrals at hold_done - 1
    float dac[2] = {0, 0};        // the DACs' values after the last frame
    mixer_hold_row rows[MIXER_HOLD_ROWS];
    bool board_seen = false;      // a frame has come: the hold runs
    std::unique_ptr<mixer> beeper; // the beeper alone at line level, once it has sounded
    speaker_model speaker;
    int64_t emitted = 0;          // stereo samples handed out
    std::vector<int16_t> main_out, beeper_out; // made, not yet combined
    sound_log beeper_log, rest_log; // a log's beeper edges, and its SSG changes
};

struct mixer {
    int rate = 0;
    analog_stage analog = ANALOG_LINE;
    uint64_t num = 1, den = 1; // sample position = time * num / den
    uint64_t recip = 0;        // 2^64 / den, rounded up: division by 'den' as a multiplication
    uint64_t phase_mul = 0;    // BLIP_PHASES * 2^64 / den, rounded up: a remainder to 8.64 phases
    const blip_kernel* kernel = nullptr; // shared by every mixer at this rate
    double leak = 1;           // DC blocker: the integrator's factor per sample

    int64_t base = 0;          // first sample not yet output (absolute index)
    std::vector<float> deltas; // band-limited differences; 'base' is at 'delta_off'; zero past what is written
    size_t delta_off = 0;
    int64_t delta_top = 0;     // samples from here on hold no difference yet
    double level = 0;          // integrated beeper + SSG signal at 'base' - 1
    bool started = false;      // the levels below have been taken from a log
    uint8_t beeper_level = 0;
    uint8_t ssg_levels[3] = {0, 0, 0};

    std::vector<float> pcm;    // board output, left/right; 'base' is at frame 'pcm_off'
    size_t pcm_off = 0;
    int64_t pcm_written = 0;   // samples below this are final in 'pcm'
    float pcm_held[2] = {0, 0}; // what the DAC holds after the last frame
    mixer_pcm_stream stream;
    mixer_machine machine; // analog == ANALOG_MACHINE only
};

// Sets 'm' up for 'rate' Hz (8000 to 384000), output starting at time 0.
void mixer_open(mixer& m, int rate, analog_stage analog = ANALOG_LINE);
void mixer_close(mixer& m);

// Renders what 'drained' holds (everything before 'until', as sound_log::drain
// gives it) and appends to 'out' every stereo sample that is final: those
// whose value no later event can change: floats in 16-bit units, not yet
// rounded (convert.h gives them the output's sample type).
void mixer_render(mixer& m, const sound_log& drained, machine_time until, std::vector<float>& out);

// Ends the output at 'end': appends the rest, up to the last sample before
// 'end', so that the total is ceil(end * rate / TICKS_PER_SECOND) samples.
void mixer_finish(mixer& m, machine_time end, std::vector<float>& out);

// The output sample at or before 'time'.
int64_t mixer_sample_index(const mixer& m, machine_time time);

// Called when the resampler cannot be made or run, with what failed; it must
// not return. The default prints one line on stderr and exits with status 3;
// the renderer puts in its own, which finishes the other outputs first.
extern void (*mixer_failed)(const char* what);
