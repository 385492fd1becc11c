// Test helper: a sound log through the mixer in pieces.
#include "support/log_render.h"
#include <algorithm>
#include <cmath>
#include <complex>
#include "sound/convert.h"
#include "sound/mixer.h"

// Renders a sound log to 16-bit samples and measures the gain of a board tone in the result.
// render_log drains the log piece by piece, so the mixer sees each piece with its own end time,
// and closes the mixer before converting the floats. board_hold_gain_db builds a sine block,
// renders it in one piece and correlates the left channel with the same frequency.
std::vector<int16_t> render_log(int rate, const sound_log& log, machine_time end, machine_time piece,
                                analog_stage analog) {
    mixer m;
    mixer_open(m, rate, analog);
    sound_log rest = log, part;
    std::vector<float> out;
    if (piece == 0) piece = end;
    // The last piece is shortened to land on 'end': with end 10 and piece 4, t is 4, 8, 10.
    for (machine_time t = std::min(piece, end);; t = std::min(t + piece, end)) {
        rest.drain(t, part);
        mixer_render(m, part, t, out);
        if (t == end) break;
    }
    mixer_finish(m, end, out);
    mixer_close(m);
    std::vector<int16_t> samples(out.size());
    sound_to_int16(out.data(), out.size(), samples.data());
    return samples;
}

double board_hold_gain_db(int rate, double hz) {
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
    // The Hann weights sum to n / 2 and a sine gives half its amplitude to one bin, so amplitude *
    // n / 4 is 0 dB.
    return 20 * std::log10(std::abs(sum) / (amplitude * n / 4));
}
