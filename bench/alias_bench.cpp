// Measurement tool: the alias figure of the beeper path and the renderer's
// speed, as ratios to real time. Prints one line per figure.
//
// The alias test signal: counter 1 re-armed every 111 clocks of the 2,457,600 Hz
// timer (a 22,140.5 Hz carrier) with a pulse width that follows a sine of 1/22
// of the carrier, 1006.4 Hz (levels 128 + 127 sin, width = 111 * level / 256),
// rendered at 48 kHz. With the sine locked to the carrier the continuous PWM
// signal has energy only on harmonics of the sine: its width rounding, its
// carrier and the carrier's sidebands all repeat with the sine. Whatever the
// output holds between those harmonics was folded down from above Nyquist (or
// is rounding error): that energy, between 20 Hz and 20 kHz, relative to the
// fundamental, is the alias figure. The pattern repeats every 128 sines =
// 6105 samples, so a DFT over one repeat puts every component on an exact bin
// (the fundamental at bin 128). Box averaging (each output sample the level's
// mean over its span) is measured the same way, for scale.
#include <chrono>
#include <cmath>
#include <complex>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include "sound/convert.h"
#include "sound/mixer.h"
#include "support/fft.h"
#include "support/log_render.h"

constexpr int PWM_PERIOD = 111;
constexpr int SINE_PERIODS = 22;       // PWM periods per sine
constexpr int PATTERN_SAMPLES = 6105;  // 128 sines at 48 kHz
constexpr int FUNDAMENTAL_BIN = 128;

static std::vector<beeper_edge> pwm_edges(double seconds) {
    std::vector<beeper_edge> e;
    long periods = long(seconds * 2457600 / PWM_PERIOD);
    for (long n = 0; n < periods; n++) {
        int level = int(std::lround(128 + 127 * std::sin(2 * M_PI * double(n % SINE_PERIODS) / SINE_PERIODS)));
        int width = PWM_PERIOD * level / 256;
        if (width == 0) continue;
        machine_time start = machine_time(n) * PWM_PERIOD * TICKS_PER_PIT_CLOCK_5MHZ;
        e.push_back({start, 1});
        e.push_back({start + machine_time(width) * TICKS_PER_PIT_CLOCK_5MHZ, 0});
    }
    return e;
}

// Renders 'edges' at 'rate' in pieces of 'chunk' ticks; mono (left) samples,
// as the mixer hands them out (floats, not rounded). With 'keep' false the samples of each piece are dropped once made, as the
// pump hands them to the sink (the speed runs).
static std::vector<float> render(const std::vector<beeper_edge>& edges, int rate, machine_time chunk, machine_time end,
                                 bool keep = true) {
    mixer m;
    mixer_open(m, rate);
    static blip_kernel custom;
    if (const char* c = std::getenv("CUT")) {
        blip_make_kernel(custom, rate, std::atof(c), std::atof(std::getenv("BETA")));
        m.kernel = &custom;
    }
    sound_log piece;
    std::vector<float> out;
    size_t next = 0;
    for (machine_time t = chunk;; t += chunk) {
        if (t > end) t = end;
        piece.beeper.clear();
        while (next < edges.size() && edges[next].time < t) piece.beeper.push_back(edges[next++]);
        if (!keep) out.clear();
        mixer_render(m, piece, t, out);
        if (t == end) break;
    }
    mixer_finish(m, end, out);
    mixer_close(m);
    std::vector<float> mono(out.size() / 2);
    for (size_t i = 0; i < mono.size(); i++) mono[i] = out[2 * i];
    return mono;
}

// The samples as a 16-bit output stores them (sound_to_int16's rounding).
static std::vector<float> as_16_bits(const std::vector<float>& x) {
    std::vector<int16_t> r(x.size());
    sound_to_int16(x.data(), x.size(), r.data());
    return std::vector<float>(r.begin(), r.end());
}

// The level's mean over each output sample, DC removed.
static std::vector<float> render_box(const std::vector<beeper_edge>& edges, int rate, size_t samples) {
    std::vector<double> v(samples, 0.0);
    double per = double(TICKS_PER_SECOND) / rate;
    for (size_t i = 0; i + 1 < edges.size(); i += 2) {
        double a = edges[i].time / per, b = edges[i + 1].time / per;
        for (size_t s = size_t(a); s <= size_t(b) && s < samples; s++)
            v[s] += std::fmin(b, double(s + 1)) - std::fmax(a, double(s));
    }
    double mean = 0;
    for (double x : v) mean += x;
    mean /= double(samples);
    std::vector<float> out(samples);
    for (size_t i = 0; i < samples; i++) out[i] = float((v[i] - mean) * MIX_BEEPER);
    return out;
}

// Non-harmonic energy 20 Hz-20 kHz over the fundamental, in dB, from a DFT
// over one repeat of the pattern starting at sample 'from'.
static double alias_db(const std::vector<float>& x, size_t from) {
    const int n = PATTERN_SAMPLES;
    std::vector<std::complex<double>> tw(n);
    for (int k = 0; k < n; k++) tw[k] = std::polar(1.0, -2 * M_PI * k / n);
    double fundamental = 0, other = 0;
    const int lo = int(std::ceil(20.0 * n / 48000)), hi = int(20000.0 * n / 48000);
    for (int bin = lo; bin <= hi; bin++) {
        std::complex<double> acc = 0;
        for (int k = 0; k < n; k++) acc += double(x[from + k]) * tw[(size_t(bin) * k) % n];
        double e = std::norm(acc);
        if (bin == FUNDAMENTAL_BIN) fundamental = e;
        else if (bin % FUNDAMENTAL_BIN) other += e;
    }
    return 10 * std::log10(other / fundamental);
}

// 2^16 samples of 'x' from 'from' under a 4-term Blackman-Harris window
// (sidelobes below -92 dB), through an FFT.
static std::vector<std::complex<double>> windowed_spectrum(const std::vector<float>& x, size_t from) {
    const size_t n = 1 << 16;
    std::vector<std::complex<double>> a(n);
    for (size_t k = 0; k < n; k++) {
        double p = 2 * M_PI * double(k) / double(n);
        double w = 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
        a[k] = double(x[from + k]) * w;
    }
    fft(a);
    return a;
}

// The same figure for any rate, where the pattern does not repeat in a
// whole number of samples: a 4-term Blackman-Harris window (sidelobes below
// -92 dB) over 2^16 samples and an FFT; the bins within 8 of a harmonic are
// the harmonic's.
static double alias_db_windowed(const std::vector<float>& x, size_t from, int rate) {
    const size_t n = 1 << 16;
    std::vector<std::complex<double>> a = windowed_spectrum(x, from);
    const double fm = 2457600.0 / PWM_PERIOD / SINE_PERIODS;
    const double bin_hz = double(rate) / double(n);
    double fundamental = 0, other = 0;
    for (size_t bin = size_t(std::ceil(20 / bin_hz)); bin <= size_t(20000 / bin_hz); bin++) {
        double f = double(bin) * bin_hz;
        double h = std::round(f / fm);
        bool near = h >= 1 && std::fabs(f - h * fm) <= 8 * bin_hz;
        double e = std::norm(a[bin]);
        if (near && h == 1) fundamental += e;
        else if (!near) other += e;
    }
    return 10 * std::log10(other / fundamental);
}

// The carrier's level in the output relative to the fundamental, in dB, at
// any rate: windowed as alias_db_windowed, the energy within 8 bins of the
// carrier (folded below Nyquist where the rate is under twice its frequency)
// over that within 8 bins of the fundamental.
static double carrier_db(const std::vector<float>& x, size_t from, int rate) {
    const size_t n = 1 << 16;
    std::vector<std::complex<double>> a = windowed_spectrum(x, from);
    const double fm = 2457600.0 / PWM_PERIOD / SINE_PERIODS;
    double carrier = std::fmod(fm * SINE_PERIODS, rate);
    if (carrier > rate / 2.0) carrier = rate - carrier;
    const double bin_hz = double(rate) / double(n);
    auto around = [&](double f) {
        double e = 0;
        long c = std::lround(f / bin_hz);
        for (long bin = c - 8; bin <= c + 8; bin++) e += std::norm(a[size_t(bin)]);
        return e;
    };
    return 10 * std::log10(around(carrier) / around(fm));
}

template <class F>
static double seconds_of(F f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int main() {
    const double warm = 1.0;
    const machine_time end = machine_time((warm + 0.15) * TICKS_PER_SECOND);
    std::vector<beeper_edge> edges = pwm_edges(double(end) / TICKS_PER_SECOND);
    while (!edges.empty() && edges.back().time >= end) edges.pop_back();
    std::vector<float> blip = render(edges, 48000, TICKS_PER_SECOND / 200, end);
    size_t from = size_t(warm * 48000);
    std::printf("alias figure, band-limited steps, 48 kHz: 16 bits %.1f dB, float %.1f dB\n",
                alias_db(as_16_bits(blip), from), alias_db(blip, from));
    const machine_time long_end = machine_time(2.0 * TICKS_PER_SECOND);
    std::vector<beeper_edge> e = pwm_edges(2.0);
    for (int rate : {44100, 48000, 96000, 192000, 384000}) {
        std::vector<float> x = render(e, rate, TICKS_PER_SECOND / 200, long_end);
        size_t start = size_t(rate / 2);
        std::printf("alias figure, band-limited steps, %d Hz (windowed FFT): 16 bits %.1f dB, float %.1f dB\n", rate,
                    alias_db_windowed(as_16_bits(x), start, rate), alias_db_windowed(x, start, rate));
        std::printf("carrier (22,140.5 Hz) in the output, %d Hz: %.1f dB\n", rate, carrier_db(x, start, rate));
    }
    {
        blip_kernel k;
        blip_make_kernel(k, 48000);
        std::printf("step kernel at 48 kHz, response:");
        for (double f : {1000.0, 10000.0, 14000.0, 16000.0, 18000.0, 20000.0, 22140.5}) {
            // A row's taps are the kernel integrated over one sample each:
            // the kernel's response times that of a one-sample box, which the
            // output's integration takes back out.
            std::complex<double> acc = 0;
            for (int j = 0; j < k.taps; j++) acc += double(blip_row(k, 0, 0)[j]) * std::polar(1.0, -2 * M_PI * f / 48000 * j);
            double x = M_PI * f / 48000, box = std::sin(x) / x;
            std::printf(" %.0f Hz %.2f dB%s", f, 20 * std::log10(std::abs(acc) / box), f < 22000 ? "," : "\n");
        }
    }
    std::printf("alias figure, box averaging, 48 kHz: %.1f dB\n", alias_db(render_box(edges, 48000, blip.size()), from));
    for (int rate : {44100, 48000, 96000}) {
        std::printf("board hold at analog=machine, 44.1 kHz board, %d Hz output:", rate);
        for (double hz : {1000.0, 10000.0, 16000.0, 20000.0}) {
            double x = M_PI * hz / 44100;
            std::printf(" %.0f Hz %.2f dB (sin(x)/x %.2f)%s", hz, board_hold_gain_db(rate, hz), 20 * std::log10(std::sin(x) / x),
                        hz < 20000 ? "," : "\n");
        }
    }

    // Speed: the renderer alone on 20 s of the PWM stream, 5 ms pieces.
    const double pwm_seconds = 20;
    std::vector<beeper_edge> long_edges = pwm_edges(pwm_seconds);
    machine_time pwm_end = machine_time(pwm_seconds * TICKS_PER_SECOND);
    render(long_edges, 44100, TICKS_PER_SECOND / 200, TICKS_PER_SECOND / 100); // builds the 44.1 kHz kernel
    double t_pwm = seconds_of([&] { render(long_edges, 48000, TICKS_PER_SECOND / 200, pwm_end, false); });
    std::printf("speed, PWM stream at 48 kHz: %.0fx real time\n", pwm_seconds / t_pwm);
    double t_pwm44 = seconds_of([&] { render(long_edges, 44100, TICKS_PER_SECOND / 200, pwm_end, false); });
    std::printf("speed, PWM stream at 44.1 kHz: %.0fx real time\n", pwm_seconds / t_pwm44);

    // Speed: 44.1 kHz 16-bit stereo board frames, in 5 ms blocks as the board
    // would log them, to 44.1 kHz (a copy) and to 48 kHz (resampled).
    const double pcm_seconds = 60;
    for (int rate : {44100, 48000}) {
        const machine_time period = TICKS_PER_SECOND / 44100;
        const size_t per_block = 441 / 2;
        mixer m;
        mixer_open(m, rate);
        sound_log piece;
        pcm_block blk{0, period, std::vector<int16_t>(per_block * 2)};
        for (size_t i = 0; i < blk.frames.size(); i++) blk.frames[i] = int16_t((i * 7919) & 0x7FFF);
        std::vector<float> out;
        size_t blocks = size_t(pcm_seconds * 44100 / per_block);
        double t = seconds_of([&] {
            for (size_t k = 0; k < blocks; k++) {
                piece.pcm.assign(1, blk);
                piece.pcm[0].start = machine_time(k) * per_block * period;
                out.clear();
                mixer_render(m, piece, piece.pcm[0].start + per_block * period, out);
            }
        });
        mixer_close(m);
        std::printf("speed, 44.1 kHz 16-bit stereo board frames to %d Hz: %.0fx real time\n", rate, pcm_seconds / t);
    }
}
