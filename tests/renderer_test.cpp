// The mixer: where a step lands, DC removed, the PWM carrier cut, rendering in
// pieces of any size gives the same samples, board frames pass bit for bit at
// equal rates, resampled frames keep their time, sums saturate; the log drain.
// Then the whole road from port writes on the machine to a WAV file: a PWM
// sine through counter 1, an SSG level step, a PC-9801-86 FIFO feed.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <string>
#include <vector>
#include "host/renderer.h"
#include "machine/machine.h"
#include "sound/mixer.h"
#include "platform/ports.h"
#include "support/log_render.h"
#include "support/sound_file.h"
#include "support/wave_bytes.h"

namespace {

constexpr machine_time CLOCK = TICKS_PER_PIT_CLOCK_5MHZ;

std::vector<int16_t> render(int rate, const sound_log& log, machine_time end, machine_time piece = 0) {
    return render_log(rate, log, end, piece);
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
double step_position(const std::vector<int16_t>& l, int rate, double height = MIX_BEEPER) {
    const double leak = std::exp(-2 * M_PI * MIX_DC_BLOCK_HZ / rate);
    size_t rough = 0;
    while (rough < l.size() && l[rough] < height / 2) rough++;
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

// A run that sounds nothing still gives its length in silence, from no
// samples at all (a run that ends at time 0) up: the output starts past the
// samples that are only integrated, and nothing is read or written outside it.
TEST(Mixer, NothingToRenderGivesSilenceOfTheRunsLength) {
    const machine_time sample_44k = TICKS_PER_SECOND / 44100;
    for (machine_time end : {machine_time(0), machine_time(1), sample_44k, sample_44k + 1, 40 * sample_44k,
                             TICKS_PER_SECOND / 100})
        for (int rate : {8000, 44100, 384000}) {
            for (machine_time piece : {machine_time(0), sample_44k / 3 + 1}) {
                std::vector<int16_t> out = render(rate, sound_log{}, end, piece);
                size_t expected = size_t((end * uint64_t(rate) + TICKS_PER_SECOND - 1) / TICKS_PER_SECOND);
                ASSERT_EQ(out.size(), 2 * expected) << rate << " Hz, end " << end << ", pieces of " << piece;
                EXPECT_EQ(std::count(out.begin(), out.end(), 0), long(out.size())) << rate << " Hz, end " << end;
            }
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
        ASSERT_GE(whole.size(), size_t(2 * std::ceil(0.3 * rate)));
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
    ASSERT_GE(out.size(), 2200u * 2);
    for (size_t i = 0; i < 200; i++) ASSERT_EQ(out[i], 0) << i;
    for (size_t i = 0; i < frames.size(); i++) ASSERT_EQ(out[200 + i], frames[i]) << i;
    // In the gap the held level fades to rest in MIX_REST_FADE_SECONDS, never past it.
    const size_t faded = 200 + frames.size() + 2 * size_t(std::lround(MIX_REST_FADE_SECONDS * 44100));
    for (size_t i = 200 + frames.size(); i < 4000; i += 2) {
        for (size_t c = 0; c < 2; c++) {
            int held = frames[frames.size() - 2 + c];
            ASSERT_LE(std::abs(out[i + c]), std::abs(held)) << i;
            ASSERT_LE(std::abs(out[i + c]), std::abs(out[i + c - 2])) << i;
            if (i >= faded) {
                ASSERT_EQ(out[i + c], 0) << i;
            }
        }
    }
    EXPECT_NE(out[200 + frames.size()], 0); // the fade has begun, not jumped
    EXPECT_EQ(std::vector<int16_t>(out.begin() + 4000, out.begin() + 4004), (std::vector<int16_t>{5, -7, 9, -11}));
}

TEST(Mixer, BoardFramesComeOutAsTheyWouldAloneOnceTheLineFallsSilent) {
    // A beeper pulse over a second of board frames, copied (44.1 kHz out) and
    // resampled (48 kHz): while the line decays the sum differs from the
    // frames alone; once it is silence, not one sample does, in pieces too.
    const machine_time period = TICKS_PER_SECOND / 44100;
    pcm_block b{TICKS_PER_SECOND / 100, period, {}};
    for (int i = 0; i < 44100; i++) {
        b.frames.push_back(int16_t(std::lround(9000 * std::sin(i * 0.05))));
        b.frames.push_back(int16_t((i * 7919) % 20000 - 10000));
    }
    sound_log frames, pulse;
    frames.pcm.push_back(b);
    pulse = frames;
    pulse.beeper.push_back({TICKS_PER_SECOND / 20, 1});
    pulse.beeper.push_back({TICKS_PER_SECOND / 10, 0});
    const machine_time end = TICKS_PER_SECOND * 11 / 10;
    for (int rate : {44100, 48000}) {
        std::vector<int16_t> alone = render(rate, frames, end);
        for (machine_time piece : {end, TICKS_PER_SECOND / 200, machine_time(7'777'777)}) {
            std::vector<int16_t> both = render(rate, pulse, end, piece);
            ASSERT_EQ(both.size(), alone.size());
            size_t silent = 2 * size_t(rate) * 6 / 10; // the line's tail is cut to zero by 0.6 s
            EXPECT_FALSE(std::equal(alone.begin() + 2 * rate / 10, alone.begin() + 2 * rate / 5, both.begin() + 2 * rate / 10))
                << rate << " Hz";
            for (size_t i = silent; i < both.size(); i++) ASSERT_EQ(both[i], alone[i]) << rate << " Hz, pieces of " << piece << ", " << i;
        }
        if (rate == 44100) {
            for (size_t i = 0; i < b.frames.size(); i++) ASSERT_EQ(alone[441 * 2 + i], b.frames[i]) << i;
        }
    }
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
    ASSERT_GE(out.size(), 2u * 14400);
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

TEST(Mixer, NoSourceClipsOnItsOwn) {
    // Random pulse widths on the beeper (the worst for the kernel's lobes,
    // after a long high that charged the coupling capacitor), and random
    // SSG levels on all three channels.
    uint32_t seed = 12345;
    auto random = [&] { return (seed = seed * 1664525 + 1013904223) >> 8; };
    sound_log beeper, ssg;
    beeper.beeper.push_back({0, 1});
    for (machine_time n = 20000; n < 40000; n++) {
        beeper.beeper.push_back({n * 111 * CLOCK, 1});
        beeper.beeper.push_back({(n * 111 + 1 + random() % 110) * CLOCK, 0});
    }
    for (machine_time n = 0; n < 20000; n++)
        for (uint8_t c = 0; c < 3; c++) ssg.ssg.push_back({n * 223 * CLOCK, c, uint8_t(random() % 16)});
    for (const sound_log* log : {&beeper, &ssg}) {
        std::vector<int16_t> out = render(48000, *log, 40000 * 111 * CLOCK);
        auto [lo, hi] = std::minmax_element(out.begin(), out.end());
        EXPECT_GT(*lo, -30000);
        EXPECT_LT(*hi, 30000);
    }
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
    out.resize(2 * 4410); // the run, without the fade at its end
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

// ---- From port writes to a file ------------------------------------------

// A fresh default machine rendering into a WAV file at 'rate'; 'drive' makes
// the port writes; returns the file's stereo samples.
template <class F>
std::vector<int16_t> machine_render(int rate, F drive) {
    TempDir dir;
    std::string path = dir.path() + "/out.wav";
    EXPECT_EQ(machine_init(nullptr, nullptr), 0);
    EXPECT_EQ(renderer_init(("wav:" + path + ",rate=" + std::to_string(rate)).c_str()), 0);
    drive();
    renderer_finish();
    SoundFile f = read_sound_file(path);
    EXPECT_EQ(f.rate, rate);
    return f.samples;
}

TEST(MachineSound, PwmSineThroughCounterOneComesOutClean) {
    // The engine's PWM method by hand: counter 1 re-armed in mode 0 every 111
    // clocks with a width following a sine of 1/22 of that rate (1006.4 Hz).
    // Its pattern repeats every 6105 samples at 48 kHz; between the sine's
    // harmonics there must be (almost) nothing.
    const machine_time clock = TICKS_PER_PIT_CLOCK_5MHZ;
    std::vector<int16_t> out = machine_render(48000, [&] {
        outp(0x37, 0x06);
        for (machine_time n = 0; n < 2457600 / 111 / 2; n++) {
            machine_run_until(n * 111 * clock);
            int level = int(std::lround(128 + 127 * std::sin(2 * M_PI * double(n % 22) / 22)));
            int width = 111 * level / 256;
            if (width == 0) continue;
            outp(0x77, 0x70);
            outp(0x73, uint8_t(width));
            io_recovery();
            outp(0x73, uint8_t(width >> 8));
        }
        machine_run_until(TICKS_PER_SECOND / 2);
    });
    ASSERT_GE(out.size(), 2u * 24000);
    const int n = 6105;
    double fundamental = 0, other = 0;
    for (int bin = 3; bin <= 2543; bin++) { // 20 Hz to 20 kHz
        std::complex<double> acc = 0;
        for (int k = 0; k < n; k++) acc += double(out[2 * (12000 + k)]) * std::polar(1.0, -2 * M_PI * double((size_t(bin) * k) % n) / n);
        if (bin == 128) fundamental = std::norm(acc);
        else if (bin % 128) other += std::norm(acc);
    }
    double amplitude = 2 * std::sqrt(fundamental) / n;
    EXPECT_NEAR(amplitude, MIX_BEEPER * 127 / 256, MIX_BEEPER * 0.02); // the line is high for 1 - width / 111
    EXPECT_LT(10 * std::log10(other / fundamental), -70.0);
}

TEST(MachineSound, SsgLevelStepAtItsWriteTime) {
    machine_time before = 0, after = 0;
    std::vector<int16_t> out = machine_render(48000, [&] {
        outp(0x188, 7);
        outp(0x18A, 0xBF);
        outp(0x188, 8);
        machine_run_until(TICKS_PER_SECOND / 20);
        before = machine_now();
        outp(0x18A, 15);
        after = machine_now();
        machine_run_until(TICKS_PER_SECOND / 10);
    });
    std::vector<int16_t> l = left(out);
    double at = step_position(l, 48000, MIX_SSG_CHANNEL);
    EXPECT_GE(at, double(before) * 48000 / TICKS_PER_SECOND - 0.01);
    EXPECT_LE(at, double(after) * 48000 / TICKS_PER_SECOND + 0.01);
    EXPECT_NEAR(*std::max_element(l.begin(), l.end()), MIX_SSG_CHANNEL, MIX_SSG_CHANNEL * 0.1);
}

struct fifo_case {
    uint8_t dac;   // 0xA46A: 0x32 16-bit, 0x72 8-bit, both channels
    int bytes;     // per sample
};

TEST(MachineSound, FifoFeedReachesTheFileBitForBit) {
    for (fifo_case c : {fifo_case{0x32, 2}, {0x72, 1}}) {
        std::vector<int16_t> want;
        std::vector<int16_t> out = machine_render(44100, [&] {
            outp(0xA468, 0x08); // FIFO reset, rate index 0: 44100 Hz
            outp(0xA468, 0x00);
            outp(0xA46A, c.dac);
            outp(0xA466, 0xA0); // PCM attenuator 0: unity
            for (int i = 0; i < 3000; i++) {
                int v = int(std::lround(30000 * std::sin(i * 0.037 + 1))) | 1; // the first frame far from 0
                int r = -v;
                if (c.bytes == 2) {
                    outp(0xA46C, uint8_t(v >> 8)), outp(0xA46C, uint8_t(v));
                    outp(0xA46C, uint8_t(r >> 8)), outp(0xA46C, uint8_t(r));
                    want.push_back(int16_t(v)), want.push_back(int16_t(r));
                } else {
                    outp(0xA46C, uint8_t(v >> 8)), outp(0xA46C, uint8_t(r >> 8));
                    want.push_back(int16_t(int8_t(v >> 8) * 256)), want.push_back(int16_t(int8_t(r >> 8) * 256));
                }
            }
            outp(0xA468, 0x80);
            machine_run_until(machine_now() + TICKS_PER_SECOND / 10);
        });
        size_t first = 0;
        while (first < out.size() && out[first] == 0) first++;
        ASSERT_LE(first + want.size(), out.size()) << int(c.dac);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin() + first)) << int(c.dac);
        // After the FIFO ran dry, the DAC's held level fades: the output ends at rest.
        EXPECT_EQ(out.back(), 0) << int(c.dac);
        EXPECT_NE(out[first + want.size()], 0) << int(c.dac);
    }
}

} // namespace
