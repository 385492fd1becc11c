// The analog stage after the chips: how the machine's outputs reach the ear.
//
// "line" is an ideal line level. "machine" models what is known of the real
// path: the PC-9801-86 board's DACs hold each sample until the next (a
// zero-order hold, images and droop included), and the beeper is heard only
// through the internal speaker, a small cone whose response falls off below
// its resonance and above a few kilohertz. Every constant of the model is in
// ANALOG_CONSTANTS, with where it comes from, so that a measurement of a real
// machine can replace it in one place.
#pragma once
#include <cstddef>

enum analog_stage : unsigned char {
    ANALOG_LINE,    // the chips' outputs as an ideal line level
    ANALOG_MACHINE, // the DAC's hold and the speaker, as on the machine
};

struct analog_constant {
    const char* name;
    double value;
    const char* source;
};

// Indices into ANALOG_CONSTANTS.
enum analog_constant_index {
    SPEAKER_HIGH_PASS_HZ,
    SPEAKER_HIGH_PASS_Q,
    SPEAKER_LOW_PASS_HZ,
    SPEAKER_LOW_PASS_Q,
    ANALOG_CONSTANT_COUNT,
};
extern const analog_constant ANALOG_CONSTANTS[ANALOG_CONSTANT_COUNT];

// A second-order section, y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2]
// - a1 y[n-1] - a2 y[n-2], run in transposed direct form II.
struct biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double s1 = 0, s2 = 0; // the state
};

// Sections whose magnitude matches the analog prototype's across the band
// (M. Vicanek, "Matched Second Order Digital Filters", 2016: poles by the
// impulse-invariant mapping, zeros fitted to the analog magnitude at DC, at
// the corner and at Nyquist), rather than the bilinear transform's, which
// warps a 5 kHz low-pass by 2.5 dB at 10 kHz at 44.1 kHz.
biquad biquad_high_pass(double corner_hz, double q, int rate);
biquad biquad_low_pass(double corner_hz, double q, int rate);

inline double biquad_run(biquad& f, double x) {
    double y = f.b0 * x + f.s1;
    f.s1 = f.b1 * x - f.a1 * y + f.s2;
    f.s2 = f.b2 * x - f.a2 * y;
    return y;
}

// |H| of the section at 'hz' (for tests and measurements).
double biquad_gain(const biquad& f, double hz, int rate);
// |H| of the analog prototypes at 'hz'.
double analog_high_pass_gain(double corner_hz, double q, double hz);
double analog_low_pass_gain(double corner_hz, double q, double hz);

// The speaker: high-pass, then low-pass, as ANALOG_CONSTANTS give them.
struct speaker_model {
    biquad high, low;
};
speaker_model speaker_for_rate(int rate);
inline double speaker_run(speaker_model& s, double x) { return biquad_run(s.low, biquad_run(s.high, x)); }
double speaker_gain(int rate, double hz); // the digital model's |H| at 'hz'
double speaker_analog_gain(double hz);    // the analog prototypes' |H| at 'hz'
