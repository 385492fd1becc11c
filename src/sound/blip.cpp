// Band-limited step kernels: the integrated, Kaiser-windowed sinc in phases.
#include "sound/blip.h"
#include <cmath>
#include <cstring>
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

void blip_make_kernel(blip_kernel& k, int rate) {
    // 18 kHz (-6 dB) at 44.1 kHz and above: the 22 kHz PWM carrier is then
    // down about 70 dB and images of everything above Nyquist that would
    // fold below 20 kHz are down further. Lower rates scale with Nyquist.
    double cutoff = std::fmin(18000.0, rate * 0.4);
    blip_make_kernel(k, rate, cutoff, 9.0);
}

void blip_make_kernel(blip_kernel& k, int rate, double cutoff_hz, double beta) {
    k.cutoff_hz = cutoff_hz;
    const double fc = cutoff_hz / rate; // cycles per sample
    const double half = BLIP_HALF;      // the window spans [-half, half] samples
    const int sub = 4;                  // integration steps per phase
    const int per_sample = BLIP_PHASES * sub;
    const int n = int(2 * half * per_sample);
    const double dt = 1.0 / per_sample;
    const double i0_beta = bessel_i0(beta);
    auto h = [&](double t) {
        double x = t / half;
        if (x <= -1 || x >= 1) return 0.0;
        double w = bessel_i0(beta * std::sqrt(1 - x * x)) / i0_beta;
        double s = t == 0 ? 2 * fc : std::sin(2 * M_PI * fc * t) / (M_PI * t);
        return s * w;
    };
    // The step's running integral on a fine grid from -half to +half (trapezoid
    // rule on a grid 1024 points per sample), normalised to end at exactly 1.
    std::vector<double> step(n + 1);
    step[0] = 0;
    double prev = h(-half);
    for (int i = 1; i <= n; i++) {
        double cur = h(-half + i * dt);
        step[i] = step[i - 1] + (prev + cur) * dt / 2;
        prev = cur;
    }
    const double total = step[n];
    auto integral = [&](double x) { // step response at x samples from the edge
        if (x <= -half) return 0.0;
        if (x >= half) return 1.0;
        double g = (x + half) * per_sample;
        int i = int(g);
        if (i >= n) return 1.0;
        double f = g - i;
        return (step[i] + f * (step[i + 1] - step[i])) / total;
    };
    // Row p: the edge at 'p / BLIP_PHASES' of a sample after output sample
    // 'index'; tap j lands on sample index - BLIP_HALF + j.
    float row[BLIP_PHASES + 1][BLIP_TAPS];
    for (int p = 0; p <= BLIP_PHASES; p++) {
        double f = double(p) / BLIP_PHASES;
        double sum = 0;
        int biggest = 0;
        for (int j = 0; j < BLIP_TAPS; j++) {
            double x = j - half - f;
            double d = integral(x) - integral(x - 1);
            row[p][j] = float(d);
            sum += row[p][j];
            if (std::fabs(row[p][j]) > std::fabs(row[p][biggest])) biggest = j;
        }
        // Whatever float rounding lost goes into the biggest tap, so that every
        // step integrates to exactly its height and no level drifts.
        row[p][biggest] += float(1.0 - sum);
    }
    std::memset(k.phases, 0, sizeof k.phases);
    for (int shift = 0; shift < 4; shift++)
        for (int p = 0; p <= BLIP_PHASES; p++)
            for (int j = 0; j < BLIP_TAPS; j++) {
                k.phases[shift][p].row[shift + j] = row[p][j];
                if (p < BLIP_PHASES) k.phases[shift][p].slope[shift + j] = row[p + 1][j] - row[p][j];
            }
}
