// The mixer's ends and positions: every render ends at rest (the board's held
// level fades, the last step's kernel and the resampler's tail are there, the
// last millisecond is silence), times become output samples exactly at any
// size, and the output position where a time's sound starts.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>
#include "sound/convert.h"
#include "sound/mixer.h"
#include "support/log_render.h"

namespace {

constexpr int RATE = 44100;
constexpr machine_time PIECE = TICKS_PER_SECOND / 200; // the renderer's pump
constexpr int HELD = -11222;                            // the DAC's last value, -9.3 dBFS

// The largest magnitude among samples [from, to) of a stereo render.
int peak(const std::vector<int16_t>& out, size_t from, size_t to) {
    int p = 0;
    for (size_t i = 2 * from; i < 2 * to && i < out.size(); i++) p = std::max(p, std::abs(int(out[i])));
    return p;
}

// A 300 Hz tone from the board at 'board_rate' for 0.2 s, its last 20 ms
// a level held at HELD; the run ends one frame after the last.
sound_log board_log(int board_rate, machine_time& last_frame) {
    const machine_time period = TICKS_PER_SECOND / machine_time(board_rate);
    pcm_block b{TICKS_PER_SECOND / 20, period, {}};
    int frames = board_rate / 5, tone = frames - board_rate / 50;
    for (int i = 0; i < frames; i++) {
        int16_t v = i < tone ? int16_t(std::lround(9000 * std::sin(2 * M_PI * 300 * i / board_rate))) : int16_t(HELD);
        b.frames.push_back(v);
        b.frames.push_back(v);
    }
    last_frame = b.start + machine_time(frames - 1) * period;
    sound_log log;
    log.pcm.push_back(b);
    return log;
}

// A beeper square wave of 1 kHz for 0.1 s, switched off 13 microseconds
// before the run's end.
sound_log beeper_log(machine_time& off) {
    sound_log log;
    machine_time half = TICKS_PER_SECOND / 2000;
    for (int i = 0; i < 200; i++) log.beeper.push_back({TICKS_PER_SECOND / 20 + machine_time(i) * half, uint8_t(i % 2 == 0)});
    off = log.beeper.back().time + half / 3;
    log.beeper.push_back({off, 0});
    return log;
}

struct end_case {
    const char* name;
    int board_rate; // 0: the beeper
    analog_stage analog;
};

TEST(MixerEnd, EveryRenderEndsAtRest) {
    const end_case cases[] = {
        {"board at the output rate, line", 44100, ANALOG_LINE},  {"board at 22050 Hz, line", 22050, ANALOG_LINE},
        {"board at 11025 Hz, line", 11025, ANALOG_LINE},         {"board at 44100 Hz, machine", 44100, ANALOG_MACHINE},
        {"board at 11025 Hz, machine", 11025, ANALOG_MACHINE},   {"beeper, line", 0, ANALOG_LINE},
        {"beeper, machine", 0, ANALOG_MACHINE},
    };
    for (const end_case& c : cases) {
        machine_time last = 0;
        sound_log log = c.board_rate ? board_log(c.board_rate, last) : beeper_log(last);
        machine_time end = last + (c.board_rate ? TICKS_PER_SECOND / machine_time(c.board_rate) : 13 * TICKS_PER_SECOND / 1000000);
        std::vector<int16_t> out = render_log(RATE, log, end, PIECE, c.analog);
        size_t n = out.size() / 2, at_end = size_t(std::ceil(double(end) * RATE / TICKS_PER_SECOND));
        ASSERT_GT(n, at_end) << c.name;
        EXPECT_LE(peak(out, n - RATE / 1000, n), 32) << c.name << ": the last millisecond within -60 dBFS";
        EXPECT_LE(n, at_end + size_t(RATE * 3 / 100)) << c.name << ": a few milliseconds past the end";
        if (c.board_rate) {
            // The held level is on the output just before the end, and gone
            // 10 ms after the last frame (at line level the DAC's own level;
            // on the machine, where the coupling capacitor has already taken
            // most of it in 20 ms, what the capacitor keeps decays at its own
            // pace).
            size_t held = size_t(double(last) * RATE / TICKS_PER_SECOND) - 20;
            if (c.analog == ANALOG_LINE) EXPECT_NEAR(out[2 * held], HELD, 2) << c.name;
            else EXPECT_LT(out[2 * held], HELD / 10) << c.name;
            size_t later = size_t(double(last + TICKS_PER_SECOND / 100) * RATE / TICKS_PER_SECOND);
            int bound = c.analog == ANALOG_LINE ? 32 : std::abs(HELD) / 6;
            EXPECT_LE(peak(out, later, n), bound) << c.name << ": 10 ms after the last frame";
        }
    }
}

// The end's samples are those the run would have given had it gone on: the
// last step's kernel, the resampler's tail, up to where the fade begins.
TEST(MixerEnd, TheLastStepAndTheResamplersTailAreThereInFull) {
    for (int board_rate : {0, 22050, 11025}) {
        machine_time last = 0;
        sound_log log = board_rate ? board_log(board_rate, last) : beeper_log(last);
        machine_time end = last + TICKS_PER_SECOND / 100000;
        std::vector<int16_t> cut = render_log(RATE, log, end, PIECE);
        std::vector<int16_t> on = render_log(RATE, log, end + TICKS_PER_SECOND / 10, PIECE);
        size_t at_end = size_t(std::ceil(double(end) * RATE / TICKS_PER_SECOND));
        // The beeper's kernel reaches its half-width past its edge; the
        // resampler's filter about 100 samples of the board's rate.
        blip_kernel kernel;
        blip_make_kernel(kernel, RATE);
        size_t reach = board_rate ? size_t(100 * RATE / board_rate) : size_t(kernel.half);
        ASSERT_GE(cut.size() / 2, at_end + reach) << board_rate;
        EXPECT_TRUE(std::equal(cut.begin(), cut.begin() + long(2 * (at_end + reach)), on.begin())) << board_rate;
    }
}

// The held level's fade in a gap between two runs of frames, and the end's,
// come out the same however the log is cut, on both stages.
TEST(MixerEnd, FadesDoNotDependOnThePieces) {
    for (int board_rate : {44100, 22050}) {
        machine_time last = 0;
        sound_log log = board_log(board_rate, last);
        const machine_time period = TICKS_PER_SECOND / machine_time(board_rate);
        log.pcm.push_back({last + 300 * period, period, std::vector<int16_t>(2 * 500, 7000)});
        const machine_time end = last + 800 * period + 3;
        for (analog_stage analog : {ANALOG_LINE, ANALOG_MACHINE}) {
            std::vector<int16_t> whole = render_log(RATE, log, end, 0, analog);
            for (machine_time piece : {PIECE, machine_time(7'777'777), TICKS_PER_SECOND / 3})
                EXPECT_EQ(render_log(RATE, log, end, piece, analog), whole) << board_rate << ", pieces of " << piece;
        }
    }
}

TEST(MixerEnd, ARunAtRestEndsAtItsLength) {
    sound_log log;
    log.beeper.push_back({TICKS_PER_SECOND / 100, 1});
    log.beeper.push_back({TICKS_PER_SECOND / 50, 0});
    const machine_time end = TICKS_PER_SECOND * 2; // the line long silent again
    EXPECT_EQ(render_log(RATE, log, end, PIECE).size(), 2u * 2 * RATE);
}

TEST(MixerPosition, TimesBecomeSamplesExactlyAtAnySize) {
    const machine_time times[] = {0,
                                  1,
                                  TICKS_PER_SECOND - 1,
                                  TICKS_PER_SECOND * 3600 * 24 * 365 + 12345,
                                  (machine_time(1) << 52) + 7,
                                  (machine_time(1) << 63) - 1,
                                  ~machine_time(0) / 384000,
                                  ~machine_time(0) / 384000 + 1,
                                  ~machine_time(0)};
    for (int rate : {8000, 11025, 44100, 48000, 96000, 384000}) {
        mixer m;
        mixer_open(m, rate);
        for (machine_time t : times) {
            for (machine_time d : {machine_time(0), machine_time(1), machine_time(2)}) {
                machine_time at = t >= d ? t - d : t;
                unsigned __int128 want = (unsigned __int128)at * unsigned(rate) / TICKS_PER_SECOND;
                ASSERT_EQ(uint64_t(mixer_sample_index(m, at)), uint64_t(want)) << rate << " Hz, time " << at;
            }
        }
        mixer_close(m);
    }
}

} // namespace
