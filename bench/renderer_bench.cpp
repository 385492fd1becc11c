// Speed of the mixer alone, as multiples of real time ("x_realtime"): the PWM
// beeper stream of the alias measurement at 48 and 44.1 kHz, SSG level steps,
// and 44.1 kHz 16-bit stereo board frames copied (44.1 kHz out) or resampled
// (48 kHz out). The log is handed over in 5 ms pieces, as the pump does.
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>
#include "sound/mixer.h"

namespace {

const machine_time PIECE = TICKS_PER_SECOND / 200;

// One second of the alias measurement's PWM: 111-clock periods, width
// following a sine of 1/22 of the carrier.
std::vector<beeper_edge> pwm_second() {
    std::vector<beeper_edge> e;
    for (long n = 0; n < 2457600 / 111; n++) {
        int level = int(std::lround(128 + 127 * std::sin(2 * M_PI * double(n % 22) / 22)));
        int width = 111 * level / 256;
        if (width == 0) continue;
        machine_time start = machine_time(n) * 111 * TICKS_PER_PIT_CLOCK_5MHZ;
        e.push_back({start, 1});
        e.push_back({start + machine_time(width) * TICKS_PER_PIT_CLOCK_5MHZ, 0});
    }
    return e;
}

// Renders 'seconds' of a one-second pattern (shifted each second) piece by piece.
template <class Fill>
void run(benchmark::State& state, int rate, Fill fill) {
    mixer m;
    mixer_open(m, rate);
    sound_log piece;
    std::vector<float> out;
    machine_time now = 0;
    double seconds = 0;
    for (auto _ : state) {
        for (machine_time t = 0; t < TICKS_PER_SECOND; t += PIECE) {
            fill(piece, now + t, now + t + PIECE);
            out.clear();
            mixer_render(m, piece, now + t + PIECE, out);
            benchmark::DoNotOptimize(out.data());
        }
        now += TICKS_PER_SECOND;
        seconds += 1;
    }
    mixer_close(m);
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

void BM_pwm_stream(benchmark::State& state) {
    static const std::vector<beeper_edge> second = pwm_second();
    size_t next = 0;
    run(state, int(state.range(0)), [&](sound_log& piece, machine_time from, machine_time until) {
        piece.beeper.clear();
        machine_time base = from - from % TICKS_PER_SECOND;
        if (from == base) next = 0;
        while (next < second.size() && base + second[next].time < until)
            piece.beeper.push_back({base + second[next].time, second[next].level}), next++;
    });
}
BENCHMARK(BM_pwm_stream)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond);

// The SSG method's worst case: three level writes at every 11,025 Hz tick.
void BM_ssg_steps(benchmark::State& state) {
    const machine_time tick = TICKS_PER_SECOND / 11025;
    run(state, 48000, [&](sound_log& piece, machine_time from, machine_time until) {
        piece.ssg.clear();
        for (machine_time t = (from + tick - 1) / tick * tick; t < until; t += tick)
            for (uint8_t c = 0; c < 3; c++) piece.ssg.push_back({t, c, uint8_t((t / tick * (c + 3)) & 15)});
    });
}
BENCHMARK(BM_ssg_steps)->Unit(benchmark::kMillisecond);

void BM_pcm_44100_stereo(benchmark::State& state) {
    const machine_time period = TICKS_PER_SECOND / 44100;
    std::vector<int16_t> frames(2 * 441 / 2);
    for (size_t i = 0; i < frames.size(); i++) frames[i] = int16_t((i * 7919) & 0x7FFF);
    run(state, int(state.range(0)), [&](sound_log& piece, machine_time from, machine_time) {
        piece.pcm.assign(1, pcm_block{from, period, frames});
    });
}
BENCHMARK(BM_pcm_44100_stereo)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
