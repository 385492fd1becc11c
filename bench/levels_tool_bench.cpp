// Loads one WAVE file into levels the way the software player does, and times it.
//
//   levels_tool_bench FILE [psg] [LEVELS_OUT]
//
// Runs the loader (bench/levels_load.h) once over FILE, for the
// beeper methods (reduced to 22050 Hz) or with "psg" for the SSG (11025 Hz),
// on the far heap of the machine that LURVIK_MACHINE describes,
// and prints one line: the time of the path in milliseconds, the frames read,
// the levels left, the play rate, the blocks and a checksum of the levels.
// With LEVELS_OUT the levels are also written there as raw unsigned bytes, to
// be set beside another converter's output. bench/levels_vs_sox.sh runs it.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>
#include "levels_load.h"
#include "settings/settings.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [psg] [LEVELS_OUT]\n", argv[0]);
        return 2;
    }
    if (levels_load_boot() != 0)
        return 2;
    settings_reset();
    int arg = 2;
    levels_load run{};
    run.method = METHOD_PWM;
    if (arg < argc && std::strcmp(argv[arg], "psg") == 0) {
        run.method = METHOD_PSG;
        arg++;
    }
    const char* out_path = arg < argc ? argv[arg] : nullptr;
    std::vector<uint8_t> kept;
    if (out_path) {
        // Never more levels than twice the file's bytes (8-bit mono, doubled).
        FILE* in = std::fopen(argv[1], "rb");
        long size = 0;
        if (in && std::fseek(in, 0, SEEK_END) == 0)
            size = std::ftell(in);
        if (in)
            std::fclose(in);
        kept.resize(size_t(size > 0 ? size : 0) * 2 + 16);
        run.keep = kept.data();
        run.keep_size = kept.size();
        run.verify = 1;
    }
    auto start = std::chrono::steady_clock::now();
    levels_load_file(argv[1], &run);
    auto stop = std::chrono::steady_clock::now();
    if (run.failed) {
        std::fprintf(stderr, "%s: the walk or the far heap failed\n", argv[1]);
        return 1;
    }
    double ms = std::chrono::duration<double, std::milli>(stop - start).count();
    std::printf("ms=%.3f frames=%llu levels=%llu rate=%u blocks=%u checksum=%08x\n", ms,
                (unsigned long long)run.frames, (unsigned long long)run.levels, run.play_rate,
                run.blocks, run.checksum);
    if (out_path) {
        FILE* f = std::fopen(out_path, "wb");
        if (!f || std::fwrite(kept.data(), 1, size_t(run.levels), f) != size_t(run.levels)) {
            std::fprintf(stderr, "%s: cannot write\n", out_path);
            return 1;
        }
        std::fclose(f);
    }
    return 0;
}
