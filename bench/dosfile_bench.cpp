// Byte-read throughput of the file streams, against memcpy of the same bytes.
//
// The sample loaders read every byte through dos_getc; these rows show how
// close that comes to memory speed: a host file read with the players' 8192-byte
// buffer (page cache warm), a memory stream (the fast path alone), a line read
// of 4-byte identifiers, and memcpy as the ceiling. Compare bytes_per_second.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "platform/dosfile.h"

namespace {

const size_t FILE_BYTES = 32u << 20;

std::vector<unsigned char>& pattern() {
    static std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> b(FILE_BYTES);
        uint32_t x = 12345;
        for (auto& c : b) c = (unsigned char)((x = x * 1103515245 + 12345) >> 24);
        return b;
    }();
    return bytes;
}

std::string bench_path;

void remove_bench_file() { unlink(bench_path.c_str()); }

const std::string& host_file() {
    if (bench_path.empty()) {
        bench_path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/lurvik_dosfile_bench_" +
                     std::to_string(getpid()) + ".bin";
        FILE* f = fopen(bench_path.c_str(), "wb");
        if (f) {
            fwrite(pattern().data(), 1, pattern().size(), f);
            fclose(f);
        }
        atexit(remove_bench_file);
    }
    return bench_path;
}

// The bench file with the players' full buffering.
dos_file* open_bench_file(char* buffer, size_t size) {
    dos_file* f = dos_fopen(host_file().c_str(), "rb");
    if (f) dos_setvbuf(f, buffer, size);
    return f;
}

void BM_getc_host_file(benchmark::State& state) {
    static char buffer[8192];
    for (auto _ : state) {
        dos_file* f = open_bench_file(buffer, sizeof buffer);
        if (!f) {
            state.SkipWithError("cannot open the bench file");
            return;
        }
        unsigned sum = 0;
        for (int c; (c = dos_getc(f)) >= 0;) sum += unsigned(c);
        benchmark::DoNotOptimize(sum);
        dos_fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FILE_BYTES));
}
BENCHMARK(BM_getc_host_file)->Unit(benchmark::kMillisecond);

void BM_getc_memory_stream(benchmark::State& state) {
    std::vector<unsigned char>& bytes = pattern();
    for (auto _ : state) {
        dos_file f{};
        f.fd = -1;
        f.buffer = f.ptr = bytes.data();
        f.end = bytes.data() + bytes.size();
        f.buffer_size = bytes.size();
        unsigned sum = 0;
        for (int c; (c = dos_getc(&f)) >= 0;) sum += unsigned(c);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FILE_BYTES));
}
BENCHMARK(BM_getc_memory_stream)->Unit(benchmark::kMillisecond);

void BM_fgets_ids_host_file(benchmark::State& state) {
    static char buffer[8192];
    for (auto _ : state) {
        dos_file* f = open_bench_file(buffer, sizeof buffer);
        if (!f) {
            state.SkipWithError("cannot open the bench file");
            return;
        }
        char id[5];
        size_t n = 0;
        while (dos_fgets(id, 5, f)) n++;
        benchmark::DoNotOptimize(n);
        dos_fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FILE_BYTES));
}
BENCHMARK(BM_fgets_ids_host_file)->Unit(benchmark::kMillisecond);

void BM_memcpy(benchmark::State& state) {
    std::vector<unsigned char>& bytes = pattern();
    std::vector<unsigned char> out(bytes.size());
    for (auto _ : state) {
        memcpy(out.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FILE_BYTES));
}
BENCHMARK(BM_memcpy)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
