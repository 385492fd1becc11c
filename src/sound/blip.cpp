// Band-limited step kernels: the integrated, Kaiser-windowed sinc in phases.
#include "sound/blip.h"
#include <cmath>
#include <vector>

// Modified Bessel function of the first kind, order 0 (series; converges fast
// for the betas used here).
static double bessel_i0(double x) {
    double sum = 1, term = 1, q = x * x / 4;
    for (int n = 1; n < 60; n++) {
        term *= q / (double(n) * n);
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

// The kernel's design at 44.1 kHz and above, in Hz and seconds: a window of
// 30 samples at 44.1 kHz (32 taps), cut-off 18.4 kHz (-6 dB). Beta 7.8 puts
// the window's sidelobes 78 dB down; with it the response is within 0.25 dB
// to 16 kHz and at least 78 dB down from 22.05 kHz on, so that at 44.1 kHz
// nothing folds back above -78 dB and at higher rates the 22 kHz PWM carriers
// of the beeper stay out of the output.
constexpr double KERNEL_RATE = 44100;     // the rate at which the window spans 30 samples
constexpr double KERNEL_HALF = 15;        // the window's half-width at KERNEL_RATE, samples
constexpr double KERNEL_CUTOFF = 18400;   // Hz, -6 dB
constexpr double KERNEL_BETA = 7.8;

// The window's half-width in samples at 'rate': the same time at every rate
// from 44.1 kHz up (taps about 32 * rate / 44100); below, the 44.1 kHz
// kernel's 15 samples, every frequency of it scaled by rate / 44100, so that
// the stop band still starts at Nyquist.
static double window_half(int rate) { return KERNEL_HALF * std::fmax(1.0, rate / KERNEL_RATE); }

void blip_make_kernel(blip_kernel& k, int rate) {
    blip_make_kernel(k, rate, KERNEL_CUTOFF * std::fmin(1.0, rate / KERNEL_RATE), KERNEL_BETA);
}

void blip_size_kernel(blip_kernel& k, int rate) {
    // Taps: every sample whose span meets the window, for an edge anywhere in
    // its sample, is index - k.half .. index + k.half + 1.
    k.half = int(std::ceil(window_half(rate) - 1e-9));
    k.taps = 2 * k.half + 2;
    const int round = 4 * BLIP_ROUND;
    k.row = (k.taps + 3 + round - 1) / round * round;
    k.vectors = size_t(k.row / 4);
    k.shift_stride = (BLIP_PHASES + 1) * 2 * k.vectors;
}

void blip_make_kernel(blip_kernel& k, int rate, double cutoff_hz, double beta) {
    blip_size_kernel(k, rate);
    const double fc = cutoff_hz / rate;  // cycles per sample
    const double half = window_half(rate); // the window spans [-half, half] samples
    const int taps = k.taps;
    const int sub = 4;                  // integration steps per phase
    const int per_sample = BLIP_PHASES * sub;
    const int n = int(std::ceil(2 * half * per_sample));
    const double dt = 2 * half / n;
    const double i0_beta = bessel_i0(beta);
    auto h = [&](double t) {
        double x = t / half;
        if (x <= -1 || x >= 1) return 0.0;
        double w = bessel_i0(beta * std::sqrt(1 - x * x)) / i0_beta;
        double s = t == 0 ? 2 * fc : std::sin(2 * M_PI * fc * t) / (M_PI * t);
        return s * w;
    };
    // The step's running integral on a fine grid from -half to +half (trapezoid
    // rule on a grid about 1024 points per sample), normalised to end at exactly 1.
    std::vector<double> step(size_t(n) + 1);
    step[0] = 0;
    double prev = h(-half);
    for (int i = 1; i <= n; i++) {
        double cur = h(-half + i * dt);
        step[size_t(i)] = step[size_t(i) - 1] + (prev + cur) * dt / 2;
        prev = cur;
    }
    const double total = step[size_t(n)];
    auto integral = [&](double x) { // step response at x samples from the edge
        if (x <= -half) return 0.0;
        if (x >= half) return 1.0;
        double g = (x + half) / dt;
        int i = int(g);
        if (i >= n) return 1.0;
        double f = g - i;
        return (step[size_t(i)] + f * (step[size_t(i) + 1] - step[size_t(i)])) / total;
    };
    // Row p: the edge at 'p / BLIP_PHASES' of a sample after output sample
    // 'index'; tap j lands on sample index - k.half + j.
    std::vector<float> rows(size_t(BLIP_PHASES + 1) * size_t(taps));
    for (int p = 0; p <= BLIP_PHASES; p++) {
        float* row = &rows[size_t(p) * size_t(taps)];
        double f = double(p) / BLIP_PHASES;
        double sum = 0;
        int biggest = 0;
        for (int j = 0; j < taps; j++) {
            double x = j - k.half - f;
            double d = integral(x) - integral(x - 1);
            row[j] = float(d);
            sum += row[j];
            if (std::fabs(row[j]) > std::fabs(row[biggest])) biggest = j;
        }
        // Whatever float rounding lost goes into the biggest tap, so that every
        // step integrates to exactly its height and no level drifts.
        row[biggest] += float(1.0 - sum);
    }
    k.data.assign(4 * k.shift_stride, blip_v4{0, 0, 0, 0});
    for (int shift = 0; shift < 4; shift++)
        for (int p = 0; p <= BLIP_PHASES; p++) {
            float* row = reinterpret_cast<float*>(k.data.data() + size_t(shift) * k.shift_stride + size_t(p) * 2 * k.vectors);
            float* slope = row + k.row;
            const float* r = &rows[size_t(p) * size_t(taps)];
            for (int j = 0; j < taps; j++) {
                row[shift + j] = r[j];
                if (p < BLIP_PHASES) slope[shift + j] = r[taps + j] - r[j];
            }
        }
}
