// Finding and opening files in a large folder, as `lurvik /i *` does it.
//
// A folder of 10,000 upper-case names (SONG00000.WAV ...), made once. Rows:
// find every name ("*.wav") and open each match through the program's lower-cased path
// (the match is remembered, so the open resolves nothing); open every name by
// its lower-cased path with no find before it (each open looks the name up in
// the kept listing); one find per name, as a command line naming every file
// does; and the wildcard matcher on a pattern of many stars. Compare the
// time per iteration with items_per_second.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "host/encoding.h"
#include "platform/dosdir.h"
#include "platform/dosfile.h"

namespace {

const int NAMES = 10000;

std::string folder;

void remove_folder() {
    if (folder.empty()) return;
    char name[32];
    for (int i = 0; i < NAMES; i++) {
        snprintf(name, sizeof name, "/SONG%05d.WAV", i);
        unlink((folder + name).c_str());
    }
    rmdir(folder.c_str());
}

// The folder in DOS form, with its trailing separator; empty when it cannot be made.
const std::string& dos_folder() {
    static std::string dos;
    if (!folder.empty()) return dos;
    std::string base = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/lurvik_dosdir_bench_XXXXXX";
    if (!mkdtemp(base.data())) return dos;
    folder = base;
    atexit(remove_folder);
    char name[32];
    for (int i = 0; i < NAMES; i++) {
        snprintf(name, sizeof name, "/SONG%05d.WAV", i);
        FILE* f = fopen((folder + name).c_str(), "wb");
        if (!f) return dos;
        bool ok = fputs("RIFF", f) >= 0;
        if (fclose(f) != 0 || !ok) return dos;
    }
    dos = folder + "/";
    for (char& c : dos)
        if (c == '/') c = '\\';
    return dos;
}

bool read_first(const std::string& path) {
    dos_file* f = dos_fopen(path.c_str(), "rb");
    if (!f) return false;
    bool ok = dos_getc(f) == 'R';
    return dos_fclose(f) == 0 && ok;
}

void BM_find_all_and_open(benchmark::State& state) {
    const std::string& dir = dos_folder();
    if (dir.empty()) return state.SkipWithError("cannot make the folder");
    for (auto _ : state) {
        dos_ffblk ff;
        int opened = 0;
        for (int r = dos_findfirst((dir + "*.wav").c_str(), &ff, 0); r == 0; r = dos_findnext(&ff))
            opened += read_first(cp932_fold(dir + ff.ff_name));
        if (opened != NAMES) return state.SkipWithError("a match did not open");
    }
    state.SetItemsProcessed(state.iterations() * NAMES);
}

void BM_open_each_by_name(benchmark::State& state) {
    const std::string& dir = dos_folder();
    if (dir.empty()) return state.SkipWithError("cannot make the folder");
    std::vector<std::string> paths;
    char name[32];
    for (int i = 0; i < NAMES; i++) {
        snprintf(name, sizeof name, "song%05d.wav", i);
        paths.push_back(cp932_fold(dir) + name);
    }
    for (auto _ : state) {
        int opened = 0;
        for (const std::string& p : paths) opened += read_first(p);
        if (opened != NAMES) return state.SkipWithError("a name did not open");
    }
    state.SetItemsProcessed(state.iterations() * NAMES);
}

void BM_find_each_name(benchmark::State& state) {
    const std::string& dir = dos_folder();
    if (dir.empty()) return state.SkipWithError("cannot make the folder");
    std::vector<std::string> patterns;
    char name[32];
    for (int i = 0; i < NAMES; i++) {
        snprintf(name, sizeof name, "SONG%05d.wav", i);
        patterns.push_back(dir + name);
    }
    for (auto _ : state) {
        int found = 0;
        for (const std::string& p : patterns) {
            dos_ffblk ff;
            found += dos_findfirst(p.c_str(), &ff, 0) == 0;
        }
        if (found != NAMES) return state.SkipWithError("a name was not found");
    }
    state.SetItemsProcessed(state.iterations() * NAMES);
}

void BM_match_many_stars(benchmark::State& state) {
    std::string name(60, 'a');
    for (auto _ : state) benchmark::DoNotOptimize(dos_name_matches("*a*a*a*a*a*a*a*a*b", name.c_str()));
}

} // namespace

BENCHMARK(BM_find_all_and_open)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_open_each_by_name)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_find_each_name)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_match_many_stars);
BENCHMARK_MAIN();
