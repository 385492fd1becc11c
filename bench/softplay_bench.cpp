// Speed of the software player, run as the real executable, end to end.
//
// Each case writes a 44100 Hz 16-bit stereo file of the given length and plays
// it with LURVIK_OUT=null on the default machine: /p reduces it to 22050 Hz,
// /psg to 11025 Hz, both in segments of the default far heap. Reported: how
// many times faster than real time the whole run went (x_realtime; the target
// is 300 for the 10-minute file), and the process's peak resident memory.
//
// BM_EngineTicks plays a buffer of levels in this process on the emulated
// machine, with no renderer: what one tick costs (ns_per_level) and how many
// passes the wait loop makes per level (idles_per_level), per method. It tells
// the engine's share of the end-to-end time from the machine's and the sink's.
#include <benchmark/benchmark.h>
#include <cmath>
#include <string>
#include "engine/engine.h"
#include "machine/machine.h"
#include "platform/farmem.h"
#include "platform/ports.h"
#include "settings/settings.h"
#include "support/run_lurvik.h"
#include "support/wave_bytes.h"

namespace {

void BM_SoftwarePlay(benchmark::State& state, const char* option) {
    const int seconds = int(state.range(0));
    TempDir dir;
    std::string path = dir.path() + "/chord.wav";
    if (!write_host_file(path, chord_wave(44100, seconds, 20000))) {
        state.SkipWithError("cannot write the test file");
        return;
    }
    double wall = 0;
    long rss = 0;
    for (auto _ : state) {
        // The default machine has the PC-9801-86 board: /beep makes the
        // beeper the device first, /p or /psg then picks the method.
        LurvikRun r = run_lurvik({"/beep", option, path}, LurvikOptions().timeout(600));
        if (r.status != 0) {
            state.SkipWithError("lurvik failed");
            break;
        }
        state.SetIterationTime(r.wall_s);
        wall += r.wall_s;
        rss = r.max_rss_kb;
    }
    if (wall > 0) state.counters["x_realtime"] = double(seconds) * double(state.iterations()) / wall;
    state.counters["peak_rss_kb"] = double(rss);
}

void BM_EngineTicks(benchmark::State& state, int16_t method, uint16_t rate) {
    settings_reset();
    if (machine_init("pcm86=off,fm=0x188", nullptr) != 0) {
        state.SkipWithError("machine_init failed");
        return;
    }
    fm_base_port = 0x188;
    const uint32_t count = 256 * 1024;
    far_ptr buffer = farmalloc(count);
    uint8_t* levels = far_host(buffer);
    for (uint32_t i = 0; i < count; i++)
        levels[i] = uint8_t(128 + 100 * std::sin(2 * M_PI * 1000.0 * i / rate));
    uint64_t idles = 0, played = 0;
    for (auto _ : state) {
        engine_set_rate(rate, method);
        engine_start(count, buffer);
        while (!engine_done()) {
            cpu_idle();
            idles++;
        }
        engine_stop();
        played += count;
    }
    farfree(buffer);
    state.counters["ns_per_level"] =
        benchmark::Counter(double(played), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["idles_per_level"] = double(idles) / double(played);
    state.counters["x_realtime"] = benchmark::Counter(double(played) / rate, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK_CAPTURE(BM_EngineTicks, pwm, METHOD_PWM, 22050)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EngineTicks, delta, METHOD_DELTA, 22050)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EngineTicks, zero, METHOD_ZERO, 22050)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EngineTicks, psg, METHOD_PSG, 11025)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_CAPTURE(BM_SoftwarePlay, pwm, "/p")
    ->Arg(60)->Arg(600)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_SoftwarePlay, psg, "/psg")
    ->Arg(60)->Arg(600)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
