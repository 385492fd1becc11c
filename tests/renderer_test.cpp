// The mixer: where a step lands, DC removed, the PWM carrier cut, rendering in
// pieces of any size gives the same samples, board frames pass bit for bit at
// equal rates, resampled frames keep their time, sums saturate; the log drain.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>
#include "machine/mixer.h"

namespace {

constexpr machine_time CLOCK = TICKS_PER_PIT_CLOCK_5MHZ;

// Renders 'log' whole, in pieces of 'piece' ticks, up to 'end'; stereo samples.
std::vector<int16_t> render(int rate, const sound_log& log, machine_time end, machine_time piece = 0) {
    mixer m;
    mixer_open(m, rate);
    sound_log rest = log, part;
    std::vector<int16_t> out;
    if (piece == 0) piece = end;
    for (machine_time t = std::min(piece, end);; t = std::min(t + piece, end)) {
        rest.drain(t, part);
        mixer_render(m, part, t, out);
        if (t == end) break;
    }
    mixer_finish(m, end, out);
    mixer_close(m);
    return out;
}

std::vector<int16_t> left(const std::vector<int16_t>& stereo) {
    std::vector<int16_t> l(stereo.size() / 2);
    for (size_t i = 0; i < l.size(); i++) l[i] = stereo[2 * i];
    return l;
}

struct step_case {
    int rate;
    machine_time clocks; // of the 2,457,600 Hz timer
};

// Where a lone step sits: undo the DC blocker (x[n] = y[n] - leak * y[n-1]
// gives the kernel's differences back), whose centroid is the edge plus half
// a sample (each difference covers the sample before it).
double step_position(const std::vector<int16_t>& l, int rate) {
    const double leak = std::exp(-2 * M_PI * MIX_DC_BLOCK_HZ / rate);
    size_t rough = 0;
    while (rough < l.size() && l[rough] < MIX_BEEPER / 2) rough++;
    double sum = 0, moment = 0;
    for (size_t n = rough - 40; n <= rough + 40; n++) {
        double d = l[n] - leak * l[n - 1];
        sum += d;
        moment += d * double(n);
    }
    return moment / sum - 0.5;
}

TEST(Mixer, StepLandsAtItsExactPosition) {
    // 48 kHz: 5/256 of a sample per clock, exact phases; 44.1 and 96 kHz:
    // between phases.
    for (step_case c : {step_case{48000, 10000}, {48000, 10001}, {48000, 10013}, {48000, 12345},
                        {48000, 10128}, {44100, 10000}, {44100, 10001}, {44100, 10007}, {44100, 12345},
                        {96000, 10003}}) {
        sound_log log;
        log.beeper.push_back({c.clocks * CLOCK, 1});
        double expected = double(c.clocks) * c.rate / 2457600.0;
        EXPECT_NEAR(step_position(left(render(c.rate, log, TICKS_PER_SECOND / 10)), c.rate), expected, 0.002)
            << c.rate << " Hz, clock " << c.clocks;
    }
}

TEST(Mixer, StepsWholeSamplesApartGiveTheSameSamplesShifted) {
    // 256 clocks = 5 samples at 48 kHz exactly.
    sound_log a, b;
    a.beeper.push_back({1000 * CLOCK, 1});
    b.beeper.push_back({1256 * CLOCK, 1});
    std::vector<int16_t> la = left(render(48000, a, TICKS_PER_SECOND / 5));
    std::vector<int16_t> lb = left(render(48000, b, TICKS_PER_SECOND / 5));
    for (size_t i = 0; i + 5 < la.size(); i++) ASSERT_EQ(la[i], lb[i + 5]) << i;
}

TEST(Mixer, HeldLevelDecaysToSilence) {
    // The coupling capacitor: a line held high for a second leaves nothing.
    sound_log log;
    log.beeper.push_back({TICKS_PER_SECOND / 20, 1});
    log.ssg.push_back({TICKS_PER_SECOND / 20, 0, 15});
    std::vector<int16_t> l = left(render(44100, log, TICKS_PER_SECOND));
    EXPECT_GT(*std::max_element(l.begin(), l.begin() + 4410), MIX_BEEPER);
    for (size_t i = l.size() - 4410; i < l.size(); i++) ASSERT_EQ(l[i], 0) << i;
}

TEST(Mixer, SquareWaveHasNoDc) {
    // 1 kHz square, 0/1: after settling, the mean over whole periods is ~0.
    sound_log log;
    const machine_time half = TICKS_PER_SECOND / 2000;
    for (int k = 0; k < 2000; k++) log.beeper.push_back({machine_time(k) * half, uint8_t((k + 1) & 1)});
    std::vector<int16_t> l = left(render(48000, log, TICKS_PER_SECOND));
    double sum = 0;
    for (size_t i = 24000; i < 48000; i++) sum += l[i];
    EXPECT_LT(std::fabs(sum / 24000), MIX_BEEPER * 0.002);
}

TEST(Mixer, PwmCarrierDoesNotReachTheOutput) {
    // Half duty on a 111-clock period: the 22,140 Hz carrier alone.
    for (int rate : {44100, 48000}) {
        sound_log log;
        for (machine_time n = 0; n < 2457600 / 111 / 2; n++) {
            log.beeper.push_back({n * 111 * CLOCK, 1});
            log.beeper.push_back({(n * 111 + 55) * CLOCK, 0});
        }
        std::vector<int16_t> l = left(render(rate, log, TICKS_PER_SECOND / 2));
        int peak = 0;
        for (size_t i = size_t(rate / 5); i < size_t(rate * 2 / 5); i++) peak = std::max(peak, std::abs(int(l[i])));
        EXPECT_LE(peak, 16) << rate; // of a swing of 13000
    }
}

// Beeper PWM, SSG steps and board frames at two rates with a gap between.
sound_log busy_log() {
    sound_log log;
    for (machine_time n = 0; n < 4000; n++) {
        machine_time width = 1 + (n * 37) % 110;
        log.beeper.push_back({n * 111 * CLOCK, 1});
        log.beeper.push_back({(n * 111 + width) * CLOCK, 0});
    }
    for (machine_time n = 0; n < 600; n++)
        log.ssg.push_back({n * (TICKS_PER_SECOND / 11025) + 3, uint8_t(n % 3), uint8_t((n * 7) % 16)});
    auto block = [](machine_time start, int rate, size_t frames, int seed) {
        pcm_block b{start, TICKS_PER_SECOND / machine_time(rate), {}};
        for (size_t i = 0; i < frames * 2; i++) b.frames.push_back(int16_t(((i * 2654435761u + seed) >> 7) & 0x3FFF) - 8192);
        return b;
    };
    log.pcm.push_back(block(TICKS_PER_SECOND / 50, 22050, 1500, 1));
    log.pcm.push_back(block(TICKS_PER_SECOND / 50 + 1500 * (TICKS_PER_SECOND / 22050), 22050, 700, 2));
    log.pcm.push_back(block(TICKS_PER_SECOND / 8, 44100, 3000, 3));
    log.pcm.push_back(block(TICKS_PER_SECOND / 5 + 12345, 44100, 2000, 4));
    return log;
}

TEST(Mixer, PiecesOfAnySizeGiveTheSameSamples) {
    const sound_log log = busy_log();
    const machine_time end = TICKS_PER_SECOND * 3 / 10;
    for (int rate : {44100, 48000}) {
        std::vector<int16_t> whole = render(rate, log, end);
        ASSERT_EQ(whole.size(), size_t(2 * std::ceil(0.3 * rate)));
        for (machine_time piece : {TICKS_PER_SECOND / 1000, TICKS_PER_SECOND / 200, machine_time(7'777'777),
                                   machine_time(123'456'789), TICKS_PER_SECOND / 7})
            EXPECT_EQ(render(rate, log, end, piece), whole) << rate << " Hz, pieces of " << piece;
    }
}

TEST(Mixer, BoardFramesPassBitForBitAtEqualRates) {
    // Extremes, 8-bit data as the DAC gives it (times 256), a block that does
    // not start on a sample, and a gap in which the DAC holds its last frame.
    const machine_time period = TICKS_PER_SECOND / 44100;
    std::vector<int16_t> frames;
    for (int16_t v : {int16_t(32767), int16_t(-32768), int16_t(-128 * 256), int16_t(127 * 256), int16_t(1), int16_t(-1)})
        frames.push_back(v), frames.push_back(int16_t(~v));
    for (int i = 0; i < 1000; i++) frames.push_back(int16_t(i * 97 - 30000)), frames.push_back(int16_t(30000 - i * 61));
    sound_log log;
    log.pcm.push_back({100 * period + period / 3, period, frames});
    log.pcm.push_back({2000 * period, period, {5, -7, 9, -11}});
    std::vector<int16_t> out = render(44100, log, 2200 * period, 777 * period / 10);
    ASSERT_EQ(out.size(), 2200u * 2);
    for (size_t i = 0; i < 200; i++) ASSERT_EQ(out[i], 0) << i;
    for (size_t i = 0; i < frames.size(); i++) ASSERT_EQ(out[200 + i], frames[i]) << i;
    for (size_t i = 200 + frames.size(); i < 4000; i += 2) {
        ASSERT_EQ(out[i], frames[frames.size() - 2]) << i;
        ASSERT_EQ(out[i + 1], frames[frames.size() - 1]) << i;
    }
    EXPECT_EQ(std::vector<int16_t>(out.begin() + 4000, out.begin() + 4004), (std::vector<int16_t>{5, -7, 9, -11}));
    EXPECT_EQ(out.back(), -11);
}

TEST(Mixer, ResampledFramesKeepTheirTime) {
    // A 1 kHz sine at 22050 Hz from 0.1 s, rendered at 48 kHz: the output is
    // that sine at the same times.
    const machine_time period = TICKS_PER_SECOND / 22050;
    const machine_time start = TICKS_PER_SECOND / 10;
    pcm_block b{start, period, {}};
    for (int i = 0; i < 22050 / 5; i++) {
        int16_t v = int16_t(std::lround(20000 * std::sin(2 * M_PI * 1000 * i / 22050.0)));
        b.frames.push_back(v);
        b.frames.push_back(int16_t(-v));
    }
    sound_log log;
    log.pcm.push_back(b);
    std::vector<int16_t> out = render(48000, log, TICKS_PER_SECOND * 3 / 10, TICKS_PER_SECOND / 200);
    ASSERT_EQ(out.size(), 2u * 14400);
    double err = 0, sig = 0;
    for (int i = 4800 + 480; i < 4800 + 9600 - 480; i++) {
        double t = (i - 4800) / 48000.0;
        double want = 20000 * std::sin(2 * M_PI * 1000 * t);
        err += (out[2 * i] - want) * (out[2 * i] - want) + (out[2 * i + 1] + want) * (out[2 * i + 1] + want);
        sig += 2 * want * want;
    }
    EXPECT_LT(10 * std::log10(err / sig), -60.0);
    for (int i = 0; i < 4700; i++) ASSERT_EQ(out[2 * i], 0) << i;
}

TEST(Mixer, SumsSaturateInsteadOfWrapping) {
    const machine_time period = TICKS_PER_SECOND / 44100;
    sound_log log;
    log.pcm.push_back({0, period, std::vector<int16_t>(2 * 4410, 32000)});
    log.pcm.back().frames[1] = -32000; // right channel low from the start...
    for (size_t i = 1; i < 4410; i++) log.pcm.back().frames[2 * i + 1] = -32000;
    log.beeper.push_back({period * 1000, 1});  // ...and the beeper steps up...
    log.beeper.push_back({period * 2000, 0});  // ...and down
    std::vector<int16_t> out = render(44100, log, period * 4410);
    int16_t hi = 0, lo = 0;
    for (size_t i = 0; i < out.size(); i += 2) hi = std::max(hi, out[i]), lo = std::min(lo, out[i + 1]);
    EXPECT_EQ(hi, 32767);
    EXPECT_EQ(lo, -32768);
    for (size_t i = 0; i < out.size(); i += 2) {
        ASSERT_GE(out[i], 18000) << i;     // left never wrapped negative
        ASSERT_LE(out[i + 1], -18000) << i; // right never wrapped positive
    }
}

TEST(SoundLog, DrainMovesWhatCameBeforeAndCarriesTheLevels) {
    sound_log log;
    log.beeper = {{10, 1}, {20, 0}, {30, 1}};
    log.ssg = {{15, 0, 9}, {25, 2, 4}, {35, 0, 1}};
    log.pcm.push_back({12, 4, {1, 2, 3, 4, 5, 6, 7, 8}}); // frames at 12, 16, 20, 24
    sound_log out;
    log.drain(21, out);
    EXPECT_EQ(out.beeper.size(), 2u);
    EXPECT_EQ(out.ssg.size(), 1u);
    EXPECT_EQ(out.beeper_level, 0);
    ASSERT_EQ(out.pcm.size(), 1u);
    EXPECT_EQ(out.pcm[0].frames, (std::vector<int16_t>{1, 2, 3, 4, 5, 6}));
    // What stays: the levels as they were at 21, the rest of the block from 24.
    EXPECT_EQ(log.beeper_level, 0);
    EXPECT_EQ(log.ssg_levels[0], 9);
    ASSERT_EQ(log.pcm.size(), 1u);
    EXPECT_EQ(log.pcm[0].start, 24u);
    EXPECT_EQ(log.pcm[0].frames, (std::vector<int16_t>{7, 8}));
    log.drain(100, out);
    EXPECT_EQ(out.beeper_level, 0);
    EXPECT_EQ(out.ssg_levels[0], 9);
    EXPECT_EQ(out.beeper.size(), 1u);
    EXPECT_EQ(out.ssg.size(), 2u);
    EXPECT_EQ(log.beeper_level, 1);
    EXPECT_EQ(log.ssg_levels[0], 1);
    EXPECT_EQ(log.ssg_levels[2], 4);
    EXPECT_TRUE(log.beeper.empty() && log.ssg.empty() && log.pcm.empty());
}

} // namespace
