// Start-up of the real program beside sox's: `lurvik --version` and
// `lurvik /i FILE` against `sox --i FILE` on the same small file.
//
// Each row runs the process again and again (wall time per run, by the
// manual timer; processor time as cpu_ms). Read the rows side by side, on the
// same machine at the same time: the target is within twice sox --i.
// SDL2 is not loaded by either lurvik run (src/host/device_sink.cpp), and the
// step kernel is not built (src/sound/mixer.cpp).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "support/run_lurvik.h"
#include "support/wave_bytes.h"

namespace {

const char SOX[] = "/usr/bin/sox";

const std::string& small_file() {
    static TempDir dir;
    static std::string path;
    if (path.empty()) {
        path = dir.path() + "/small.wav";
        if (!write_host_file(path, chord_wave(22050, 0.5, 16000))) path = dir.path() + "/unwritten.wav";
    }
    return path;
}

void run_rows(benchmark::State& state, const std::string& program, const std::vector<std::string>& args) {
    if (access(program.c_str(), X_OK) != 0) {
        state.SkipWithError((program + " is not installed").c_str());
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        LurvikRun r = run_program(program, args);
        if (r.status != 0) {
            state.SkipWithError((program + " failed").c_str());
            return;
        }
        state.SetIterationTime(r.wall_s);
        cpu += r.cpu_s;
    }
    state.counters["cpu_ms"] = 1e3 * cpu / double(state.iterations());
}

void BM_lurvik_version(benchmark::State& state) { run_rows(state, LURVIK_BIN, {"--version"}); }
void BM_lurvik_info(benchmark::State& state) { run_rows(state, LURVIK_BIN, {"/i", small_file()}); }
void BM_sox_info(benchmark::State& state) { run_rows(state, SOX, {"--i", small_file()}); }

} // namespace

BENCHMARK(BM_lurvik_version)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lurvik_info)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sox_info)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
