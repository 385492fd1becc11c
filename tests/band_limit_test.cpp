// The band limit of the beeper's, the SSG's and the board's steps at every output rate.
#include <gtest/gtest.h>
#include <cmath>
#include <complex>
#include <vector>
#include "sound/blip.h"
#include "sound/mixer.h"
#include "support/log_render.h"

namespace {

double db(double gain) { return 20 * std::log10(gain); }
double sinc(double x) { return x == 0 ? 1 : std::sin(M_PI * x) / (M_PI * x); }

// One step of height 1 added as the mixer adds it, at 'phase' + 'frac' / 2^24
// of a sample past the step's index: its differences, from index - k.half.
std::vector<double> step_taps(const blip_kernel& k, int phase, uint32_t frac) {
    std::vector<blip_v4> buffer(size_t(k.row / 4) + 4, blip_v4{0, 0, 0, 0});
    float* at = reinterpret_cast<float*>(buffer.data()) + 4 + k.half; // 4 floats of room before
    blip_add(k, at, phase, frac, 1.0f);
    return std::vector<double>(at - k.half, at - k.half + k.taps);
}

// The step response's spectrum at 'hz' relative to an ideal step's: the
// differences' spectrum is the kernel's times that of a one-sample box, which
// the output's integration takes back out.
double response_db(const std::vector<double>& taps, int rate, double hz) {
    std::complex<double> sum = 0;
    for (size_t j = 0; j < taps.size(); j++) sum += taps[j] * std::polar(1.0, -2 * M_PI * hz / rate * double(j));
    return db(std::abs(sum) / std::fabs(sinc(hz / rate)));
}

// From 44.1 kHz up the band limit is in Hz: flat to 16 kHz, and nothing from
// 22.05 kHz on (where the beeper's PWM carriers are) within 70 dB. Below
// 44.1 kHz both edges scale with the rate. At several positions within the
// sample, on a phase and between two; each step adds exactly its height.
TEST(BandLimit, StepIsFlatTo16kHzAndStopsFrom22kHz) {
    for (int rate : {32000, 44100, 48000, 96000, 192000, 384000}) {
        blip_kernel k;
        blip_make_kernel(k, rate);
        const double scale = std::fmin(1.0, rate / 44100.0);
        for (auto [phase, frac] : {std::pair{0, 0u}, std::pair{77, 0u}, std::pair{255, 0xABCDEFu}}) {
            std::vector<double> taps = step_taps(k, phase, frac);
            double sum = 0;
            for (double d : taps) sum += d;
            EXPECT_NEAR(sum, 1.0, 1e-6) << rate;
            double worst_pass = 0, worst_stop = -300;
            for (double hz = 0; hz <= 16000 * scale; hz += 100 * scale)
                worst_pass = std::fmax(worst_pass, std::fabs(response_db(taps, rate, hz)));
            for (double hz = 22050 * scale; hz <= rate / 2.0; hz += 100 * scale)
                worst_stop = std::fmax(worst_stop, response_db(taps, rate, hz));
            EXPECT_LE(worst_pass, 0.5) << rate << " Hz, phase " << phase;
            EXPECT_LE(worst_stop, -70) << rate << " Hz, phase " << phase;
        }
    }
}

// A board's tone at 'hz', 16-bit stereo at 44.1 kHz: its level in the output
// at 'rate' with analog=machine, relative to the DAC's, in dB (Hann window
// over a quarter of a second, one bin).
double hold_gain_db(int rate, double hz) {
    const double amplitude = 12000;
    sound_log log;
    pcm_block b{TICKS_PER_SECOND / 20, 3 * TICKS_PER_132300HZ, {}};
    for (int n = 0; n < 44100 * 2 / 5; n++) {
        int16_t v = int16_t(std::lrint(amplitude * std::sin(2 * M_PI * hz * n / 44100)));
        b.frames.push_back(v);
        b.frames.push_back(v);
    }
    log.pcm.push_back(b);
    std::vector<int16_t> out = render_log(rate, log, TICKS_PER_SECOND / 2, 0, ANALOG_MACHINE);
    const int n = rate / 4;
    const size_t from = size_t(rate / 10); // the tone has run 50 ms
    std::complex<double> sum = 0;
    for (int k = 0; k < n; k++) {
        double w = 0.5 - 0.5 * std::cos(2 * M_PI * k / n);
        sum += w * double(out[2 * (from + size_t(k))]) * std::polar(1.0, -2 * M_PI * hz * k / rate);
    }
    return db(std::abs(sum) / (amplitude * n / 4));
}

// The DAC holds each value for a frame: in the passband the board's tone
// droops by sin(x)/x of the board's rate alone, at any output rate.
TEST(BandLimit, BoardHoldDroopsBySinc) {
    for (int rate : {44100, 48000, 96000})
        for (double hz : {1000.0, 8000.0, 15000.0})
            EXPECT_NEAR(hold_gain_db(rate, hz), db(sinc(hz / 44100)), 0.3) << rate << " Hz output, " << hz << " Hz";
}

} // namespace
