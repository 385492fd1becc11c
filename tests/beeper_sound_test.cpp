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
#include <cmath>
#include <cstdio>
#include <complex>
#include <numeric>
#include <tuple>
#include <string>
#include <vector>
#include "engine/engine.h"
#include "support/run_lurvik.h"
#include "support/sound_file.h"
#include "support/trace_reader.h"
#include "support/wave_bytes.h"
#include "support/fft.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double PIT_CLOCK = 2457600.0; // the default machine's BIOS byte has bit 7 clear
constexpr int OUT_RATE = 44100;
constexpr double BAND_LO = 100.0;       // clear of the coupling capacitor's corner
constexpr double BAND_HI = 10000.0;     // clear of the carrier's sidebands and the output filter
constexpr size_t MEASURED = 32768;      // rendered samples analysed, from 0.25 s on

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
    std::vector<std::pair<double, double>> pulses; // [start, end) in clocks, level 1
    std::vector<double> steps;                     // level held through each tick
    std::vector<std::tuple<double, double, double>> levels; // [start, end) at a level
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
    for (const auto& [a, b, v] : model.levels)
        acc += v * (std::exp(-j * w * a) - std::exp(-j * w * b)) / (j * w);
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


// The same figures from rendered samples: a Blackman-Harris window (sidelobes
// below -92 dB) over 32768 samples (1.35 Hz bins; the lines lie 25 Hz or more
// apart); a line's power is the sum of the bins of its main lobe.
figures measured_figures(const std::vector<double>& samples, size_t from, double fundamental_hz) {
    const size_t n = MEASURED;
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

// A rendering and the trace of the port writes that made it.
struct rendering {
    std::vector<double> left; // the WAV file's left channel
    machine_trace trace;
};

// Plays 'wav' with 'option' into a WAV file, with the trace on.
rendering render(const std::string& option, const Bytes& wav) {
    rendering r;
    TempDir dir;
    std::string in = dir.write("sine.wav", wav);
    std::string out = dir.path() + "/out.wav";
    std::string trace = dir.path() + "/trace.txt";
    LurvikRun run = run_lurvik({option, in}, LurvikOptions()
                                                 .with_env("LURVIK_OUT=wav:" + out + ",rate=44100")
                                                 .with_env("LURVIK_TRACE=" + trace)
                                                 .with_env("LURVIK_MACHINE=pcm86=off")
                                                 .timeout(60));
    EXPECT_EQ(run.status, 0) << run.err;
    r.trace = read_trace_file(trace);
    SoundFile f = read_sound_file(out);
    if (!f.opened) {
        ADD_FAILURE() << "no rendering at " << out << ": " << f.error;
        return r;
    }
    EXPECT_EQ(f.rate, OUT_RATE);
    r.left = f.channel(0);
    return r;
}

struct traced_write {
    double clock; // time in timer input clocks
    unsigned port, value;
};

// The port writes of the trace up to 'until' seconds, and the times of the timer ticks.
void parse_trace(const machine_trace& trace, double until, std::vector<traced_write>* writes,
                 std::vector<double>* ticks) {
    for (const trace_event& e : trace.events) {
        if (e.seconds > until) break;
        double clock = std::round(e.seconds * PIT_CLOCK);
        if (e.kind == "int" && e.port == 0x08) ticks->push_back(clock);
        if (e.kind == "out") writes->push_back({clock, e.port, e.value});
    }
}

// The beeper line over one period from 'from', as the 8253's datasheet has
// counter 1 answer the traced writes: in mode 0 the control word and the first
// count byte drive OUT low at once, the second byte's count is loaded at the
// next input clock and OUT goes high that many clocks later; the line sounds
// while port 0x37 has bit 3 clear.
line_model beeper_line(const machine_trace& trace, double from, int ticks, int count) {
    const double to = from + double(ticks) * count;
    std::vector<traced_write> writes;
    std::vector<double> tick_times;
    parse_trace(trace, (to + 2.0 * count) / PIT_CLOCK, &writes, &tick_times);
    line_model m;
    m.ticks = ticks;
    m.count = count;
    bool gate = false, out = false, msb_next = false;
    unsigned lsb = 0;
    double pending_high = -1, high_since = 0;
    // The line is high while the gate is open and OUT is high; each high
    // stretch that overlaps the period becomes a pulse.
    auto update = [&](double t, bool new_gate, bool new_out) {
        bool before = gate && out;
        gate = new_gate;
        out = new_out;
        bool after = gate && out;
        if (!before && after) high_since = t;
        if (before && !after && t > from && high_since < to)
            m.pulses.push_back({std::max(high_since, from) - from, std::min(t, to) - from});
    };
    for (const traced_write& w : writes) {
        if (pending_high >= 0 && pending_high <= w.clock) {
            update(pending_high, gate, true);
            pending_high = -1;
        }
        if (w.clock > to + count) break;
        if (w.port == 0x37 && (w.value == 0x06 || w.value == 0x07)) {
            update(w.clock, w.value == 0x06, out);
        } else if (w.port == 0x77 && (w.value & 0xC0) == 0x40) {
            msb_next = false;
            pending_high = -1;
            if (((w.value >> 1) & 7) == 0) update(w.clock, gate, false);
        } else if (w.port == 0x73 || w.port == 0x3FDB) {
            if (!msb_next) {
                lsb = w.value;
                msb_next = true;
                pending_high = -1;
                update(w.clock, gate, false);
            } else {
                msb_next = false;
                unsigned n = lsb | (w.value << 8);
                pending_high = std::floor(w.clock) + 1 + (n == 0 ? 65536 : n);
            }
        }
    }
    // A stretch still high at the end of the period ends with it.
    if (pending_high >= 0 && pending_high < to) update(pending_high, gate, true);
    if (gate && out && high_since < to)
        m.pulses.push_back({std::max(high_since, from) - from, to - from});
    return m;
}

// The SSG's output over one period from 'from': the three channels' levels
// on the chip's curve, each changing when its level register is written.
double ssg_curve(int v);

line_model ssg_line(const machine_trace& trace, double from, int ticks, int count) {
    const double to = from + double(ticks) * count;
    std::vector<traced_write> writes;
    std::vector<double> tick_times;
    parse_trace(trace, (to + 2.0 * count) / PIT_CLOCK, &writes, &tick_times);
    line_model m;
    m.ticks = ticks;
    m.count = count;
    int level[3] = {0, 0, 0};
    unsigned selected = 0;
    double since = from;
    for (const traced_write& w : writes) {
        if (w.port == 0x188) selected = w.value;
        if (w.port != 0x18A || selected < 8 || selected > 10) continue;
        double t = std::min(std::max(w.clock, from), to);
        double value = ssg_curve(level[0]) + ssg_curve(level[1]) + ssg_curve(level[2]);
        if (t > since) m.levels.push_back({since - from, t - from, value});
        since = t;
        level[selected - 8] = int(w.value & 15);
        if (w.clock >= to) break;
    }
    if (since < to)
        m.levels.push_back({since - from, to - from,
                            ssg_curve(level[0]) + ssg_curve(level[1]) + ssg_curve(level[2])});
    return m;
}

// The time of the first tick at or after 'seconds'.
double tick_after(const machine_trace& trace, double seconds) {
    std::vector<traced_write> writes;
    std::vector<double> ticks;
    parse_trace(trace, seconds + 0.01, &writes, &ticks);
    for (double t : ticks)
        if (t >= seconds * PIT_CLOCK) return t;
    ADD_FAILURE() << "no tick after " << seconds << " s";
    return 0;
}

void expect_close(const figures& got, const figures& want, const char* what) {
    std::printf("%-5s rendered H2 %6.2f H3 %6.2f THD+N %5.2f dB; model %6.2f %6.2f %5.2f dB\n", what,
                got.h2_db, got.h3_db, got.thdn_db, want.h2_db, want.h3_db, want.thdn_db);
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

TEST(BeeperSound, TraceModelOfPwmIsTheUniformlySampledPulseTrain) {
    // The line that the traced writes give has the widths of the rule: its
    // figures equal those of the pulse train built from the levels alone.
    sine_file f = make_sine(22050, 1000, 0.8, 0.5);
    rendering r = render("/p", f.wav);
    figures from_levels = model_figures(beeper_model(f.levels, 111, 0), played_hz(111, 22050));
    figures from_trace =
        model_figures(beeper_line(r.trace, tick_after(r.trace, 0.2), PATTERN, 111), played_hz(111, 22050));
    EXPECT_NEAR(from_trace.h2_db, from_levels.h2_db, 0.05);
    EXPECT_NEAR(from_trace.h3_db, from_levels.h3_db, 0.05);
    EXPECT_NEAR(from_trace.thdn_db, from_levels.thdn_db, 0.05);
}

TEST(BeeperSound, RenderingsMatchTheExactPulseTrains) {
    sine_file f = make_sine(22050, 1000, 0.8, 1.1);
    for (const char* option : {"/p", "/d", "/z"}) {
        rendering r = render(option, f.wav);
        ASSERT_GT(r.left.size(), size_t(OUT_RATE / 4 + MEASURED)) << option;
        line_model line = beeper_line(r.trace, tick_after(r.trace, 0.3), PATTERN, 111);
        ASSERT_FALSE(line.pulses.empty()) << option;
        figures want = model_figures(line, played_hz(111, 22050));
        expect_close(measured_figures(r.left, OUT_RATE / 4, played_hz(111, 22050)), want, option);
    }
}

TEST(BeeperSound, PsgRenderingFollowsTheTableAndTheChipCurve) {
    sine_file f = make_sine(11025, 1000, 0.8, 1.1);
    rendering r = render("/psg", f.wav);
    ASSERT_GT(r.left.size(), size_t(OUT_RATE / 4 + MEASURED));
    // The table's triples on the chip's curve, each register at its write time.
    figures want = model_figures(ssg_line(r.trace, tick_after(r.trace, 0.3), PATTERN, 222),
                                 played_hz(222, 11025));
    figures staircase = model_figures(psg_model(f.levels, 222), played_hz(222, 11025));
    EXPECT_NEAR(want.h2_db, staircase.h2_db, 0.5) << "the writes follow the table";
    expect_close(measured_figures(r.left, OUT_RATE / 4, played_hz(222, 11025)), want, "/psg");
}
