// The band limit of the beeper's, the SSG's and the board's steps at every output rate.
#include <gtest/gtest.h>
#include <cmath>
#include <complex>
#include <vector>
#include "sound/mixer.h"
#include "support/log_render.h"

namespace {

double db(double gain) { return 20 * std::log10(gain); }
double sinc(double x) { return x == 0 ? 1 : std::sin(M_PI * x) / (M_PI * x); }

// One step through the mixer at 'rate': a beeper edge or an SSG channel's
// change at 'time', alone in the log. Its differences around the step, from
// the mixer's float samples: the DC blocker's integration taken back out.
std::vector<double> step_differences(int rate, bool beeper, machine_time time) {
    sound_log log;
    if (beeper) log.beeper.push_back({time, 1});
    else log.ssg.push_back({time, 0, 15});
    mixer m;
    mixer_open(m, rate);
    std::vector<float> out;
    mixer_render(m, log, 2 * time, out);
    mixer_finish(m, 2 * time, out);
    mixer_close(m);
    const double leak = std::exp(-2 * M_PI * MIX_DC_BLOCK_HZ / rate);
    const int64_t at = int64_t(double(time) * rate / double(TICKS_PER_SECOND));
    std::vector<double> d;
    for (int64_t n = at - 200; n <= at + 200; n++) d.push_back(double(out[2 * size_t(n)]) - leak * double(out[2 * size_t(n - 1)]));
    return d;
}

// The step's spectrum at 'hz' relative to an ideal step of height 'height':
// the differences' spectrum is the kernel's times that of a one-sample box,
// which the output's integration takes back out.
double response_db(const std::vector<double>& d, double height, int rate, double hz) {
    std::complex<double> sum = 0;
    for (size_t j = 0; j < d.size(); j++) sum += d[j] * std::polar(1.0, -2 * M_PI * hz / rate * double(j));
    return db(std::abs(sum) / height / std::fabs(sinc(hz / rate)));
}

// From 44.1 kHz up the band limit is in Hz: the beeper's and the SSG's steps
// are flat to 16 kHz, and nothing from 22.05 kHz on (where the beeper's PWM
// carriers are) comes within 70 dB. Below 44.1 kHz both edges scale with the
// rate. Two times each: on a kernel phase or between two, by the rate.
TEST(BandLimit, StepsAreFlatTo16kHzAndStopFrom22kHz) {
    for (int rate : {32000, 44100, 48000, 96000, 192000, 384000}) {
        const double scale = std::fmin(1.0, rate / 44100.0);
        for (bool beeper : {true, false})
            for (machine_time time : {TICKS_PER_SECOND / 50, TICKS_PER_SECOND / 50 + 12345 * TICKS_PER_PIT_CLOCK_5MHZ / 7}) {
                std::vector<double> d = step_differences(rate, beeper, time);
                const double height = beeper ? MIX_BEEPER : MIX_SSG_CHANNEL;
                double worst_pass = 0, worst_stop = -300;
                for (double hz = 0; hz <= 16000 * scale; hz += 100 * scale)
                    worst_pass = std::fmax(worst_pass, std::fabs(response_db(d, height, rate, hz)));
                for (double hz = 22050 * scale; hz <= rate / 2.0; hz += 100 * scale)
                    worst_stop = std::fmax(worst_stop, response_db(d, height, rate, hz));
                const char* what = beeper ? "beeper" : "SSG";
                EXPECT_LE(worst_pass, 0.5) << rate << " Hz, " << what << " at " << time;
                EXPECT_LE(worst_stop, -70) << rate << " Hz, " << what << " at " << time;
            }
    }
}

// The DAC holds each value for a frame: in the passband the board's tone
// droops by sin(x)/x of the board's rate alone, at any output rate.
TEST(BandLimit, BoardHoldDroopsBySinc) {
    for (int rate : {44100, 48000, 96000})
        for (double hz : {1000.0, 8000.0, 15000.0})
            EXPECT_NEAR(board_hold_gain_db(rate, hz), db(sinc(hz / 44100)), 0.3) << rate << " Hz output, " << hz << " Hz";
}

} // namespace
