// Speed of loading samples into levels and of the rate reduction, against memcpy.
//
// The rows; bytes_per_second counts the sample bytes read (BM_file_load,
// BM_load), the levels scanned (BM_reduce) or the bytes copied (BM_memcpy):
//   BM_file_load/0 and /3: a 60-second 44.1 kHz 16-bit stereo file (host
//     file, page cache warm) walked and loaded through the loader
//     (bench/levels_load.h), for the beeper (reduced to 22050 Hz) and the
//     SSG (reduced to 11025 Hz), in blocks on the far heap of the machine
//     LURVIK_MACHINE describes;
//   BM_load/<loader>/<doubling>: load_levels alone from a memory stream;
//   BM_reduce/<rate>: reduce_rate alone on 256 KiB of levels;
//   BM_memcpy/<bytes>: memcpy of as many bytes as the file's data chunk (which
//     the caches mostly hold), and of 256 MiB (main memory): the ceilings to
//     compare with.
// bench/levels_vs_sox.sh sets the whole path side by side with sox.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "levels_load.h"
#include "platform/dosfile.h"
#include "platform/farmem.h"
#include "settings/settings.h"
#include "softplay/levels.h"
#include "support/wave_bytes.h"

namespace {

const uint32_t RATE = 44100;
const uint32_t SECONDS = 60;
const uint32_t DATA_BYTES = RATE * SECONDS * 4;

// The file, written once into a folder removed at the end.
const std::string& bench_file() {
    static TempDir dir;
    static std::string path;
    if (path.empty()) {
        path = dir.path() + "/chord.wav";
        if (!write_host_file(path, chord_wave(RATE, SECONDS, 16000))) path = dir.path() + "/unwritten.wav";
    }
    return path;
}

void BM_file_load(benchmark::State& state) {
    settings_reset();
    levels_load run{};
    run.method = int16_t(state.range(0));
    for (auto _ : state) {
        levels_load_file(bench_file().c_str(), &run);
        if (run.failed) {
            state.SkipWithError("the walk or the far heap failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    state.counters["blocks"] = double(run.blocks);
    state.counters["levels"] = double(run.levels);
    state.SetBytesProcessed(int64_t(state.iterations()) * DATA_BYTES);
}
BENCHMARK(BM_file_load)->Arg(METHOD_PWM)->Arg(METHOD_PSG)->Unit(benchmark::kMillisecond);

// Bytes per frame and the format that selects each loader.
struct loader_format {
    uint16_t channels, bits;
    uint32_t frame_bytes;
};
const loader_format LOADERS[4] = {{1, 8, 1}, {2, 8, 2}, {1, 16, 2}, {2, 16, 4}};

void BM_load(benchmark::State& state) {
    settings_reset();
    const loader_format& lf = LOADERS[state.range(0)];
    const int doubling = int(state.range(1));
    const uint32_t frames = 100000;
    far_ptr levels = farmalloc(frames << doubling);
    if (far_is_null(levels)) {
        state.SkipWithError("far heap too small");
        return;
    }
    std::vector<unsigned char> bytes(size_t(frames) * lf.frame_bytes);
    uint32_t x = 7;
    for (auto& c : bytes)
        c = (unsigned char)((x = x * 1103515245 + 12345) >> 24);
    for (auto _ : state) {
        dos_file* f = dos_fmemopen(bytes.data(), bytes.size());
        load_levels(f, lf.channels, lf.bits, frames, doubling, levels);
        benchmark::ClobberMemory();
        dos_fclose(f);
    }
    farfree(levels);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_load)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_reduce(benchmark::State& state) {
    const uint32_t n = 256 * 1024;
    far_ptr levels = farmalloc(n);
    if (far_is_null(levels)) {
        state.SkipWithError("far heap too small");
        return;
    }
    for (auto _ : state) {
        reduction r = reduce_rate(levels, n, uint32_t(state.range(0)), METHOD_PWM);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    farfree(levels);
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_reduce)->Arg(44100)->Arg(32000)->Arg(22051)->Unit(benchmark::kMicrosecond);

void BM_memcpy(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    std::vector<unsigned char> from(n, 1), to(n);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), n);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_memcpy)->Arg(DATA_BYTES)->Arg(256 << 20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (levels_load_boot() != 0)
        return 2;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
