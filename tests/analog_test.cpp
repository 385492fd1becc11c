// The analog stage's speaker filters against their analog prototypes.
#include <gtest/gtest.h>
#include <cmath>
#include "machine/analog.h"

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
