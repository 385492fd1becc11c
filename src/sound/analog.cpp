// The analog stage's constants and its speaker filters.
#include "sound/analog.h"
#include <cmath>
#include <complex>

// No measurement of a PC-9801's internal speaker is published. Emulators
// agree on its form: a small speaker's high-pass near its resonance and a
// low-pass around 5 kHz (DOSBox-X: three one-pole sections, about -3 dB at
// 5.1 kHz; DOSBox Staging: high-pass 120 Hz, low-pass 4.3-4.8 kHz;
// IBMulator: high-pass 500 Hz, low-pass 5 kHz). These values sit in that range.
const analog_constant ANALOG_CONSTANTS[ANALOG_CONSTANT_COUNT] = {
    {"speaker high-pass corner (Hz)", 400.0, "a small cone's resonance; emulators use 120-500 Hz"},
    {"speaker high-pass Q", 1.0, "a lightly damped cone"},
    {"speaker low-pass corner (Hz)", 5000.0, "emulators' speaker models put -3 dB at 4.3-5.1 kHz"},
    {"speaker low-pass Q", 0.70710678118654752, "Butterworth: maximally flat"},
};

// The poles of s^2 + s w0/Q + w0^2 mapped by z = e^(sT): 1 + a1 z^-1 + a2 z^-2.
static void matched_poles(double w0, double q, double& a1, double& a2) {
    double zeta = 1 / (2 * q);
    double decay = std::exp(-zeta * w0);
    a1 = zeta <= 1 ? -2 * decay * std::cos(std::sqrt(1 - zeta * zeta) * w0)
                   : -2 * decay * std::cosh(std::sqrt(zeta * zeta - 1) * w0);
    a2 = std::exp(-2 * zeta * w0);
}

// What both fits start from: the poles, and the terms of the squared
// magnitude at DC (A0), at Nyquist (A1) and between (A2), with the corner's
// sin^2 weights p0, p1, p2.
struct matched_terms {
    biquad f; // the poles set
    double A0, A1, A2, p0, p1, p2;
};

static matched_terms matched(double corner_hz, double q, int rate) {
    matched_terms t;
    double w0 = 2 * M_PI * corner_hz / rate;
    matched_poles(w0, q, t.f.a1, t.f.a2);
    t.A0 = (1 + t.f.a1 + t.f.a2) * (1 + t.f.a1 + t.f.a2);
    t.A1 = (1 - t.f.a1 + t.f.a2) * (1 - t.f.a1 + t.f.a2);
    t.A2 = -4 * t.f.a2;
    t.p1 = std::sin(w0 / 2) * std::sin(w0 / 2);
    t.p0 = 1 - t.p1;
    t.p2 = 4 * t.p0 * t.p1;
    return t;
}

biquad biquad_low_pass(double corner_hz, double q, int rate) {
    matched_terms t = matched(corner_hz, q, rate);
    double R1 = (t.A0 * t.p0 + t.A1 * t.p1 + t.A2 * t.p2) * q * q;
    double B0 = t.A0, B1 = (R1 - B0 * t.p0) / t.p1;
    t.f.b0 = 0.5 * (std::sqrt(B0) + std::sqrt(std::fmax(B1, 0.0)));
    t.f.b1 = std::sqrt(B0) - t.f.b0;
    t.f.b2 = 0;
    return t.f;
}

biquad biquad_high_pass(double corner_hz, double q, int rate) {
    matched_terms t = matched(corner_hz, q, rate);
    t.f.b0 = std::sqrt(t.A0 * t.p0 + t.A1 * t.p1 + t.A2 * t.p2) * q / (4 * t.p1);
    t.f.b1 = -2 * t.f.b0;
    t.f.b2 = t.f.b0;
    return t.f;
}

double biquad_gain(const biquad& f, double hz, int rate) {
    std::complex<double> z1 = std::polar(1.0, -2 * M_PI * hz / rate), z2 = z1 * z1;
    return std::abs((f.b0 + f.b1 * z1 + f.b2 * z2) / (1.0 + f.a1 * z1 + f.a2 * z2));
}

static std::complex<double> prototype_denominator(double corner_hz, double q, double hz) {
    std::complex<double> s(0, hz / corner_hz);
    return s * s + s / q + 1.0;
}

double analog_high_pass_gain(double corner_hz, double q, double hz) {
    std::complex<double> s(0, hz / corner_hz);
    return std::abs(s * s / prototype_denominator(corner_hz, q, hz));
}

double analog_low_pass_gain(double corner_hz, double q, double hz) {
    return std::abs(1.0 / prototype_denominator(corner_hz, q, hz));
}

speaker_model speaker_for_rate(int rate) {
    const analog_constant* k = ANALOG_CONSTANTS;
    return {biquad_high_pass(k[SPEAKER_HIGH_PASS_HZ].value, k[SPEAKER_HIGH_PASS_Q].value, rate),
            biquad_low_pass(k[SPEAKER_LOW_PASS_HZ].value, k[SPEAKER_LOW_PASS_Q].value, rate)};
}

double speaker_gain(int rate, double hz) {
    speaker_model s = speaker_for_rate(rate);
    return biquad_gain(s.high, hz, rate) * biquad_gain(s.low, hz, rate);
}

double speaker_analog_gain(double hz) {
    const analog_constant* k = ANALOG_CONSTANTS;
    return analog_high_pass_gain(k[SPEAKER_HIGH_PASS_HZ].value, k[SPEAKER_HIGH_PASS_Q].value, hz) *
           analog_low_pass_gain(k[SPEAKER_LOW_PASS_HZ].value, k[SPEAKER_LOW_PASS_Q].value, hz);
}
