// Streaming speed and peak memory of the -86 board player, run as the real executable.
//
// Each case writes a 44100 Hz 16-bit stereo file of the given length, plays it
// with LURVIK_OUT=null on the default machine and reports how many times
// faster than real time it ran (by the wall clock and by its processor time)
// and the process's peak resident memory. The
// peak must not grow with the file's length: compare the 1- and 10-minute rows.
#include <benchmark/benchmark.h>
#include <string>
#include "support/run_lurvik.h"
#include "support/wave_bytes.h"

namespace {

const uint32_t RATE = 44100;

void BM_Pcm86Stream(benchmark::State& state) {
    int seconds = int(state.range(0));
    TempDir dir;
    std::string path = dir.path() + "/chord.wav";
    if (!write_host_file(path, chord_wave(RATE, seconds, 6000))) {
        state.SkipWithError("cannot write the test file");
        return;
    }
    LurvikRun last;
    for (auto _ : state) {
        last = run_lurvik({path}, LurvikOptions().timeout(600));
        if (last.status != 0) {
            state.SkipWithError("lurvik did not exit with status 0");
            break;
        }
        state.SetIterationTime(last.wall_s);
    }
    state.counters["x_realtime"] = seconds / last.wall_s;
    // The same against the process's own processor time, which a busy
    // machine disturbs less than the wall clock.
    state.counters["x_realtime_cpu"] = seconds / last.cpu_s;
    state.counters["max_rss_kB"] = double(last.max_rss_kb);
    state.SetBytesProcessed(int64_t(state.iterations()) * seconds * RATE * 4);
}

} // namespace

BENCHMARK(BM_Pcm86Stream)
    ->Arg(60)
    ->Arg(600)
    ->ArgName("seconds")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
