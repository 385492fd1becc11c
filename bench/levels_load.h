// The level benchmarks' run of the loader (softplay/levels.h) over one file, in fixed blocks.
//
// The file is walked to its data chunk as the software player walks it
// (walk_wave, its 8192-byte stream buffer), then the loader's own interface
// does the work: plan_doubling, then load_levels and reduce_rate over
// blocks of BLOCK_FRAMES frames in one far block. The blocks are the
// benchmark's, not the player's memory plan (softplay/player.cpp), which
// softplay_bench times end to end in the real program; reduce_rate sees a
// block at a time, as it sees a segment of the player's. A checksum over the
// reduced levels, on request, lets a run be set beside another converter's.
#pragma once
#include <cstdint>
#include "machine/machine.h"
#include "platform/dosfile.h"
#include "platform/environment.h"
#include "platform/farmem.h"
#include "softplay/levels.h"
#include "wave/wave.h"

constexpr uint32_t BLOCK_FRAMES = 65536; // doubled, 128 KiB of the far heap

struct levels_load {
    int16_t method;       // output method to plan for
    uint64_t frames;      // sample frames loaded
    uint64_t levels;      // levels left after every reduction
    uint32_t play_rate;   // of the last block
    uint32_t blocks;      // loads made
    uint32_t checksum;    // over the reduced levels, in order
    int failed;           // 1 when the walk failed, the file has no channels or the far heap no block
    int verify;           // 1: form 'checksum' (off while timing the loader alone)
    uint8_t* keep;        // when not null: the reduced levels are copied here
    uint64_t keep_size;   // room at 'keep'
};

inline data_result levels_load_on_data(wave_walk* walk, void* context) {
    levels_load* run = static_cast<levels_load*>(context);
    const wave_format& fmt = walk->format;
    if (fmt.Channels == 0) return DATA_FAILED;
    uint32_t remaining = walk->padded_size / fmt.Channels;
    if (fmt.BitsPerSample > 8) remaining /= 2;
    doubling_plan plan = plan_doubling(fmt.SamplesPerSec, run->method);
    far_ptr buffer = farmalloc(BLOCK_FRAMES << plan.doubling);
    if (far_is_null(buffer)) return DATA_FAILED;
    while (remaining > 0) {
        uint32_t count = remaining < BLOCK_FRAMES ? remaining : BLOCK_FRAMES;
        remaining -= count;
        load_levels(walk->stream, fmt.Channels, fmt.BitsPerSample, count, plan.doubling, buffer);
        reduction r = reduce_rate(buffer, count, plan.load_rate, run->method);
        uint32_t play_count = r.count << plan.doubling;
        const uint8_t* levels = far_host(buffer);
        if (run->keep && run->levels + play_count <= run->keep_size)
            for (uint32_t k = 0; k < play_count; k++) run->keep[run->levels + k] = levels[k];
        if (run->verify)
            for (uint32_t k = 0; k < play_count; k++) run->checksum = run->checksum * 31 + levels[k];
        run->frames += count;
        run->levels += play_count;
        run->play_rate = r.play_rate;
        run->blocks++;
    }
    farfree(buffer);
    return DATA_END_WALK;
}

// The machine whose far heap the run uses, as LURVIK_MACHINE describes it;
// 0 when it parses.
inline int levels_load_boot() {
    lurvik_environment env = environment_read();
    return machine_init(env.machine, env.keys);
}

// Runs the loader over the file at 'path'; 'run' gives the method (and
// optionally 'keep') and receives the figures.
inline void levels_load_file(const char* path, levels_load* run) {
    static char stream_buffer[8192];
    run->frames = run->levels = 0;
    run->play_rate = run->blocks = run->checksum = 0;
    wave_walk walk;
    run->failed = walk_wave(&walk, path, READER_SOFTWARE, stream_buffer, levels_load_on_data, run) != WALK_OK;
    if (!run->failed && walk.stream) dos_fclose(walk.stream);
}
