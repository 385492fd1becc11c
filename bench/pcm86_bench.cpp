// Streaming speed and peak memory of the -86 board player, run as the real executable.
//
// Each case writes a 44100 Hz 16-bit stereo file of the given length, plays it
// with LURVIK_OUT=null on the default machine and reports how many times
// faster than real time it ran (by the wall clock and by its processor time)
// and the process's peak resident memory. The
// peak must not grow with the file's length: compare the 1- and 10-minute rows.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const int RATE = 44100;

// A file of 'seconds' of a quiet two-tone chord, so the data is not all zeros.
std::string write_file(int seconds) {
    std::string path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/lurvik_bench_" +
                       std::to_string(getpid()) + "_" + std::to_string(seconds) + ".wav";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return {};
    uint32_t frames = uint32_t(seconds) * RATE;
    uint32_t data_size = frames * 4;
    auto le32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) fputc(int(v >> (8 * i)) & 0xFF, f); };
    auto le16 = [&](uint16_t v) { fputc(v & 0xFF, f); fputc(v >> 8, f); };
    fwrite("RIFF", 1, 4, f);
    le32(36 + data_size);
    fwrite("WAVEfmt ", 1, 8, f);
    le32(16);
    le16(1);
    le16(2);
    le32(RATE);
    le32(RATE * 4);
    le16(4);
    le16(16);
    fwrite("data", 1, 4, f);
    le32(data_size);
    std::vector<int16_t> block(RATE * 2);
    for (uint32_t i = 0; i < uint32_t(RATE); i++) {
        block[2 * i] = int16_t(6000 * std::sin(2 * M_PI * 440.0 * i / RATE));
        block[2 * i + 1] = int16_t(6000 * std::sin(2 * M_PI * 660.0 * i / RATE));
    }
    for (int s = 0; s < seconds; s++) fwrite(block.data(), sizeof(int16_t), block.size(), f);
    fclose(f);
    return path;
}

struct run_result {
    bool ok;
    double wall_s;
    double cpu_s; // user + system time of the player process
    long max_rss_kb;
};

run_result run_player(const std::string& path) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        setenv("LURVIK_OUT", "null", 1);
        unsetenv("LURVIK_KEYS");
        unsetenv("LURVIK_TRACE");
        unsetenv("LURVIK_MACHINE");
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "r", stdin);
        execl(LURVIK_BIN, LURVIK_BIN, path.c_str(), (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, wall,
            seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss};
}

void BM_Pcm86Stream(benchmark::State& state) {
    int seconds = int(state.range(0));
    std::string path = write_file(seconds);
    if (path.empty()) {
        state.SkipWithError("cannot write the test file");
        return;
    }
    run_result last{};
    for (auto _ : state) {
        last = run_player(path);
        if (!last.ok) {
            state.SkipWithError("lurvik did not exit with status 0");
            break;
        }
        state.SetIterationTime(last.wall_s);
    }
    remove(path.c_str());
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
