// The analog stage's speaker filters against their analog prototypes.
#include <gtest/gtest.h>
#include <cmath>
#include "sound/analog.h"

namespace {

double db(double gain) { return 20 * std::log10(gain); }

// The matched sections follow the prototypes' magnitude across the audio
// band at the usual output rates (the bilinear transform would be 2.5 dB
// off at 10 kHz).
TEST(Analog, SpeakerMatchesItsPrototypes) {
    for (int rate : {44100, 48000, 96000}) {
        for (double hz : {50.0, 100.0, 400.0, 1000.0, 5000.0, 10000.0, 15000.0}) {
            if (hz > rate * 0.35) continue;
            double tolerance = hz <= 10000 ? 0.1 : 0.5; // the fit loosens towards Nyquist
            EXPECT_NEAR(db(speaker_gain(rate, hz)), db(speaker_analog_gain(hz)), tolerance) << rate << " Hz output, " << hz;
        }
    }
    // The prototypes themselves: a Q of 1 peaks the high-pass's corner by
    // 0 dB (|H| = Q there), Butterworth is 3 dB down at its corner.
    EXPECT_NEAR(analog_high_pass_gain(400, 1, 400), 1.0, 1e-12);
    EXPECT_NEAR(db(analog_low_pass_gain(5000, M_SQRT1_2, 5000)), -3.0103, 1e-3);
}

// Run as a filter: a sine's steady-state level is the section's gain.
TEST(Analog, SpeakerRunGivesItsGain) {
    const int rate = 44100;
    for (double hz : {100.0, 1000.0, 8000.0}) {
        speaker_model s = speaker_for_rate(rate);
        double sum = 0, ref = 0;
        for (int n = 0; n < 3 * rate; n++) {
            double x = std::sin(2 * M_PI * hz * n / rate);
            double y = speaker_run(s, x);
            if (n >= 2 * rate) {
                sum += y * y;
                ref += x * x;
            }
        }
        EXPECT_NEAR(db(std::sqrt(sum / ref)), db(speaker_gain(rate, hz)), 0.01) << hz;
    }
}

} // namespace

// ---- The stage in the mixer ------------------------------------------------------

#include <algorithm>
#include <complex>
#include <vector>
#include "sound/mixer.h"
#include "support/log_render.h"

namespace {

std::vector<int16_t> render(analog_stage analog, const sound_log& log, machine_time end, machine_time piece = 0) {
    return render_log(44100, log, end, piece, analog);
}

// The level of 'hz' in the left channel over one second from 'from' (Hann
// window, one bin).
double level_at(const std::vector<int16_t>& stereo, double hz, size_t from, int rate = 44100) {
    std::complex<double> sum = 0;
    for (int k = 0; k < rate; k++) {
        double w = 0.5 - 0.5 * std::cos(2 * M_PI * k / rate);
        sum += w * double(stereo[2 * (from + size_t(k))]) * std::polar(1.0, -2 * M_PI * hz * k / rate);
    }
    return std::abs(sum);
}

// A second and a half of a 1 kHz sine from the board at 11025 Hz.
sound_log board_tone() {
    sound_log log;
    const machine_time period = 12 * TICKS_PER_132300HZ; // 44100 / 4
    pcm_block b{TICKS_PER_SECOND / 20, period, {}};
    for (int k = 0; k < 11025 * 3 / 2; k++) {
        int16_t v = int16_t(std::lrint(12000 * std::sin(2 * M_PI * 1000 * k / 11025.0)));
        b.frames.push_back(v);
        b.frames.push_back(v);
    }
    log.pcm.push_back(b);
    return log;
}

double sinc(double x) { return std::sin(M_PI * x) / (M_PI * x); }

// The DAC holds each value for a frame: the image of a 1 kHz tone at
// 11025 - 1000 Hz is sin(x)/x's value there, about 20 dB down. At line level
// the resampler removes it.
TEST(Analog, BoardHoldKeepsItsImage) {
    sound_log log = board_tone();
    machine_time end = TICKS_PER_SECOND * 8 / 5;
    double want = db(std::fabs(sinc(10025.0 / 11025)) / sinc(1000.0 / 11025));
    std::vector<int16_t> machine = render(ANALOG_MACHINE, log, end);
    std::vector<int16_t> line = render(ANALOG_LINE, log, end);
    double tone = level_at(machine, 1000, 8000);
    EXPECT_NEAR(db(level_at(machine, 10025, 8000) / tone), want, 0.5);
    EXPECT_LT(db(level_at(line, 10025, 8000) / level_at(line, 1000, 8000)), -60);
    // The tone itself: the hold's droop at 1 kHz only (0.13 dB).
    EXPECT_NEAR(db(tone / level_at(line, 1000, 8000)), db(sinc(1000.0 / 11025)), 0.1);
}

// A square wave on the beeper line at 'hz' (edges on the 2,457,600 Hz clock).
sound_log beeper_square(double hz, machine_time end) {
    sound_log log;
    const machine_time clock = TICKS_PER_PIT_CLOCK_5MHZ;
    machine_time half = machine_time(std::llround(2457600.0 / hz / 2)) * clock;
    uint8_t level = 1;
    for (machine_time t = TICKS_PER_SECOND / 20; t < end; t += half, level ^= 1) log.beeper.push_back({t, level});
    return log;
}

// The beeper through the speaker: each frequency's level against the line
// level's is the two filters' response.
TEST(Analog, BeeperThroughTheSpeaker) {
    machine_time end = TICKS_PER_SECOND * 8 / 5;
    for (double hz : {100.0, 400.0, 1000.0, 5000.0, 10000.0}) {
        sound_log log = beeper_square(hz, end);
        // The tone as played: the half period is a whole number of clocks.
        double played = 2457600.0 / (2.0 * double(std::llround(2457600.0 / hz / 2)));
        double machine = level_at(render(ANALOG_MACHINE, log, end), played, 16000);
        double line = level_at(render(ANALOG_LINE, log, end), played, 16000);
        EXPECT_NEAR(db(machine / line), db(speaker_analog_gain(played)), 0.5) << hz << " Hz";
    }
}

// The pump renders in pieces; the stage gives the same samples whatever the
// pieces, with the beeper, the SSG and the board together.
TEST(Analog, PiecesGiveTheSameSamples) {
    machine_time end = TICKS_PER_SECOND * 8 / 5;
    sound_log log = board_tone();
    sound_log beeper = beeper_square(700, end);
    // The beeper starts later than the board: its mixer comes in mid-way.
    for (const beeper_edge& e : beeper.beeper)
        if (e.time > TICKS_PER_SECOND / 2) log.beeper.push_back(e);
    for (int k = 0; k < 50; k++)
        log.ssg.push_back({TICKS_PER_SECOND / 10 + machine_time(k) * TICKS_PER_SECOND / 40, uint8_t(k % 3), uint8_t(k % 16)});
    std::vector<int16_t> whole = render(ANALOG_MACHINE, log, end);
    EXPECT_GE(whole.size(), 2 * size_t(std::ceil(1.6 * 44100)));
    for (machine_time piece : {TICKS_PER_SECOND / 200, TICKS_PER_SECOND / 1000 + 12345, TICKS_PER_SECOND / 3}) {
        std::vector<int16_t> p = render(ANALOG_MACHINE, log, end, piece);
        ASSERT_EQ(p.size(), whole.size()) << piece;
        size_t k = 0;
        while (k < p.size() && p[k] == whole[k]) k++;
        EXPECT_EQ(k, p.size()) << piece << " first difference at sample " << k / 2 << ": " << p[k] << " vs " << whole[k];
    }
}

} // namespace

namespace {

// The devices never log late, but a block that comes after its time has
// been rendered is moved to the first sample still open, not written
// before the buffer.
TEST(Analog, LateBoardBlockIsMovedOn) {
    mixer m;
    mixer_open(m, 44100, ANALOG_MACHINE);
    std::vector<float> out;
    sound_log empty;
    mixer_render(m, empty, TICKS_PER_SECOND / 2, out);
    sound_log late;
    late.pcm.push_back({TICKS_PER_SECOND / 10, 12 * TICKS_PER_132300HZ, std::vector<int16_t>(2 * 100, 8000)});
    mixer_render(m, late, TICKS_PER_SECOND, out);
    mixer_finish(m, TICKS_PER_SECOND, out);
    mixer_close(m);
    EXPECT_EQ(out.size(), 2u * 44100);
}

} // namespace
