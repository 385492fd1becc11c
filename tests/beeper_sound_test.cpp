// The rendered sound of the beeper and SSG methods against exact models of the
// output line that the handlers' port writes produce.
//
// A 1 kHz sine file plays through lurvik into a WAV file. The model takes the
// same levels through the method's rule (pulse widths on the timer's clock
// grid, or the SSG's three level registers on the chip's curve) and forms the
// line's exact Fourier series over one period of the played pattern: every
// pulse edge at its timer clock, band-limited ideally, in double precision.
// The rendering must show the model's harmonic levels and THD+N within 1 dB:
// the distortion that uniformly sampled PWM has on the real machine included,
// neither added to nor smoothed away.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <cmath>
#include <complex>
#include <numeric>
#include <string>
#include <vector>
#include "engine/engine.h"
#include "support/run_lurvik.h"
#include "support/wave_bytes.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double PIT_CLOCK = 2457600.0; // the default machine's BIOS byte has bit 7 clear
constexpr int OUT_RATE = 44100;
constexpr double BAND_LO = 100.0;       // clear of the coupling capacitor's corner
constexpr double BAND_HI = 10000.0;     // clear of the carrier's sidebands and the output filter

// 16-bit mono sine samples as a WAVE file, and the levels the loader makes of them.
struct sine_file {
    Bytes wav;
    std::vector<int> levels; // one per sample: the high byte in offset binary
};

sine_file make_sine(uint32_t rate, double freq, double amp, double seconds) {
    sine_file f;
    Bytes data;
    size_t n = size_t(rate * seconds);
    for (size_t i = 0; i < n; i++) {
        long s = std::lround(amp * 32767.0 * std::sin(2 * PI * freq * double(i) / rate));
        uint16_t w = uint16_t(s);
        data.push_back(uint8_t(w));
        data.push_back(uint8_t(w >> 8));
        f.levels.push_back(((s + 32768) & 0xFFFF) >> 8);
    }
    f.wav = WaveBytes().riff().fmt(1, 1, rate, 16).data(data).bytes();
    return f;
}

// One period of a played pattern: 'ticks' ticks of 'count' clocks, as the
// intervals (in clocks from the period's start) during which the line is
// away from its rest level, or as a staircase of levels per tick.
struct line_model {
    int ticks = 0;
    int count = 0;
    std::vector<std::pair<double, double>> pulses; // [start, end) in clocks
    std::vector<double> steps;                     // level held through each tick
};

// Complex Fourier coefficient of harmonic 'm' of the period (m >= 1).
std::complex<double> coefficient(const line_model& model, int m) {
    const double period = double(model.ticks) * model.count;
    const double w = 2 * PI * m / period;
    const std::complex<double> j(0, 1);
    std::complex<double> acc = 0;
    for (const auto& [a, b] : model.pulses)
        acc += (std::exp(-j * w * a) - std::exp(-j * w * b)) / (j * w);
    for (int k = 0; k < int(model.steps.size()); k++) {
        double a = double(k) * model.count, b = a + model.count;
        acc += model.steps[k] * (std::exp(-j * w * a) - std::exp(-j * w * b)) / (j * w);
    }
    return acc / period;
}

struct figures {
    double h2_db, h3_db; // harmonic levels relative to the fundamental
    double thdn_db;      // fundamental over everything else in the band
};

// Ideal band-limiting: the lines of the series that lie in the band.
figures model_figures(const line_model& model, double fundamental_hz) {
    const double line_hz = PIT_CLOCK / (double(model.ticks) * model.count);
    const int fund = int(std::lround(fundamental_hz / line_hz));
    double p_fund = std::norm(coefficient(model, fund));
    double rest = 0;
    for (int m = 1; m * line_hz < BAND_HI; m++)
        if (m != fund && m * line_hz >= BAND_LO) rest += std::norm(coefficient(model, m));
    return {10 * std::log10(std::norm(coefficient(model, 2 * fund)) / p_fund),
            10 * std::log10(std::norm(coefficient(model, 3 * fund)) / p_fund),
            10 * std::log10(p_fund / rest)};
}

void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        std::complex<double> step = std::polar(1.0, -2 * PI / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < len / 2; k++, w *= step) {
                std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// The same figures from rendered samples: a Blackman-Harris window (sidelobes
// below -92 dB) over 65536 samples; a line's power is the sum of the bins of
// its main lobe.
figures measured_figures(const std::vector<double>& samples, size_t from, double fundamental_hz) {
    const size_t n = 65536;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; i++) {
        double x = 2 * PI * double(i) / double(n - 1);
        double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) -
                   0.01168 * std::cos(3 * x);
        a[i] = samples[from + i] * w;
    }
    fft(a);
    const double bin_hz = double(OUT_RATE) / double(n);
    auto line_power = [&](double hz) {
        long c = std::lround(hz / bin_hz);
        double p = 0;
        for (long b = c - 6; b <= c + 6; b++) p += std::norm(a[size_t(b)]);
        return p;
    };
    double p_fund = line_power(fundamental_hz);
    long fund_bin = std::lround(fundamental_hz / bin_hz);
    double rest = 0;
    for (long b = long(BAND_LO / bin_hz); b * bin_hz < BAND_HI; b++)
        if (std::labs(b - fund_bin) > 6) rest += std::norm(a[size_t(b)]);
    return {10 * std::log10(line_power(2 * fundamental_hz) / p_fund),
            10 * std::log10(line_power(3 * fundamental_hz) / p_fund),
            10 * std::log10(p_fund / rest)};
}

// Plays 'wav' with 'option' into a WAV file and returns its left channel.
std::vector<double> render(const std::string& option, const Bytes& wav) {
    TempDir dir;
    std::string in = dir.write("sine.wav", wav);
    std::string out = dir.path() + "/out.wav";
    LurvikRun run = run_lurvik(
        {option, in}, LurvikOptions().with_env("LURVIK_OUT=wav:" + out + ",rate=44100").timeout(60));
    EXPECT_EQ(run.status, 0) << run.err;
    SF_INFO info{};
    SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
    std::vector<double> left;
    if (f == nullptr) {
        ADD_FAILURE() << "no rendering at " << out;
        return left;
    }
    EXPECT_EQ(info.samplerate, OUT_RATE);
    std::vector<double> frames(size_t(info.frames) * info.channels);
    sf_readf_double(f, frames.data(), info.frames);
    sf_close(f);
    for (sf_count_t i = 0; i < info.frames; i++) left.push_back(frames[size_t(i) * info.channels]);
    return left;
}

void expect_close(const figures& got, const figures& want, const char* what) {
    EXPECT_NEAR(got.h2_db, want.h2_db, 1.0) << what << ": second harmonic";
    EXPECT_NEAR(got.h3_db, want.h3_db, 1.0) << what << ": third harmonic";
    EXPECT_NEAR(got.thdn_db, want.thdn_db, 1.0) << what << ": THD+N";
}

// The played pattern repeats after 441 samples at 22050 Hz (20 cycles of
// 1 kHz) or at 11025 Hz (40 cycles); the first period of the file is used.
constexpr int PATTERN = 441;

// Beeper pulses of each tick; a tick's pulse that runs into the next tick's
// pulse makes one longer pulse (the new count keeps the line where it is).
line_model beeper_model(const std::vector<int>& levels, int count, int method) {
    line_model m;
    m.ticks = PATTERN;
    m.count = count;
    int prev = levels[PATTERN - 1]; // the pattern's own previous level, in steady state
    for (int k = 0; k < PATTERN; k++) {
        int level = levels[k];
        double width = 0;
        if (method == 0) width = double(count * level / 256);
        if (method == 1 && level < prev) width = count;
        if (method == 2 && level > 0x80) width = count;
        prev = level;
        if (width == 0) continue;
        double start = double(k) * count;
        if (!m.pulses.empty() && m.pulses.back().second >= start)
            m.pulses.back().second = start + width;
        else
            m.pulses.push_back({start, start + width});
    }
    return m;
}

// The SSG curve, normalised to level 15 (published YM2149-type measurements;
// 6, 5, 3 and 2 filled in geometrically between measured neighbours).
double ssg_curve(int v) {
    static const double curve[16] = {0,     0.0067, 0,     0,     0.025, 0,     0,     0.066,
                                     0.096, 0.129,  0.187, 0.251, 0.365, 0.497, 0.731, 1.0};
    if (v == 6) return 0.066 * std::pow(0.025 / 0.066, 1.0 / 3);
    if (v == 5) return 0.066 * std::pow(0.025 / 0.066, 2.0 / 3);
    if (v == 3) return 0.025 * std::pow(0.0067 / 0.025, 1.0 / 3);
    if (v == 2) return 0.025 * std::pow(0.0067 / 0.025, 2.0 / 3);
    return curve[v];
}

line_model psg_model(const std::vector<int>& levels, int count) {
    line_model m;
    m.ticks = PATTERN;
    m.count = count;
    for (int k = 0; k < PATTERN; k++) {
        const uint8_t* abc = psg_level_table[levels[k]];
        m.steps.push_back(ssg_curve(abc[0]) + ssg_curve(abc[1]) + ssg_curve(abc[2]));
    }
    return m;
}

// The played tone: the file's 1 kHz at the tick rate the timer really gives.
double played_hz(int count, uint32_t file_rate) { return PIT_CLOCK / count * 1000.0 / file_rate; }

} // namespace

TEST(BeeperSound, PwmModelShowsTheUniformSamplingDistortion) {
    // The figures the rendering is held to: about -25 dB second harmonic and
    // about 25 dB THD+N in the band for a sine at 0.8 of full scale.
    sine_file f = make_sine(22050, 1000, 0.8, 0.1);
    figures want = model_figures(beeper_model(f.levels, 111, 0), played_hz(111, 22050));
    EXPECT_NEAR(want.h2_db, -25.0, 0.5);
    EXPECT_NEAR(want.thdn_db, 24.8, 0.5);
}

TEST(BeeperSound, RenderingsMatchTheExactPulseTrains) {
    const struct { const char* option; int method; } cases[] = {
        {"/p", 0}, {"/d", 1}, {"/z", 2},
    };
    sine_file f = make_sine(22050, 1000, 0.8, 1.9);
    for (const auto& c : cases) {
        figures want = model_figures(beeper_model(f.levels, 111, c.method), played_hz(111, 22050));
        std::vector<double> got = render(c.option, f.wav);
        ASSERT_GT(got.size(), size_t(OUT_RATE / 4 + 65536)) << c.option;
        expect_close(measured_figures(got, OUT_RATE / 4, played_hz(111, 22050)), want, c.option);
    }
}

TEST(BeeperSound, PsgRenderingFollowsTheTableAndTheChipCurve) {
    sine_file f = make_sine(11025, 1000, 0.8, 1.9);
    figures want = model_figures(psg_model(f.levels, 222), played_hz(222, 11025));
    std::vector<double> got = render("/psg", f.wav);
    ASSERT_GT(got.size(), size_t(OUT_RATE / 4 + 65536));
    expect_close(measured_figures(got, OUT_RATE / 4, played_hz(222, 11025)), want, "/psg");
}
