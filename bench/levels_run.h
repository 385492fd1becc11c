// The software player's load path for the level benchmarks: walk, plan, load, reduce.
//
// What play_software does from the open to "playing now", with the playing
// left out: the chunk walk with the player's 8192-byte stream buffer, the
// frame count, the doubling plan, the far-heap plan (the whole stream when it
// fits, else segments of what farcoreleft reports), then load_levels and
// reduce_rate for every segment. A checksum over the reduced levels, on request,
// lets a run be compared with another.
#pragma once
#include <cstdint>
#include "machine/machine.h"
#include "platform/dosfile.h"
#include "platform/environment.h"
#include "platform/farmem.h"
#include "softplay/levels.h"
#include "wave/wave.h"

struct levels_run {
    int16_t method;       // output method to plan for
    uint64_t frames;      // sample frames loaded
    uint64_t levels;      // levels left after every reduction
    uint32_t play_rate;   // of the last segment
    uint32_t segments;    // loads made
    uint32_t checksum;    // over the reduced levels, in order
    int failed;           // 1 when the walk or the memory plan failed
    int verify;           // 1: form 'checksum' (off while timing the path alone)
    uint8_t* keep;        // when not null: the reduced levels are copied here
    uint64_t keep_size;   // room at 'keep'
};

inline uint32_t levels_checksum(uint32_t sum, const uint8_t* p, uint32_t n) {
    for (uint32_t k = 0; k < n; k++)
        sum = sum * 31 + p[k];
    return sum;
}

inline data_result levels_run_on_data(wave_walk* walk, void* context) {
    levels_run* run = static_cast<levels_run*>(context);
    const wave_format& fmt = walk->format;
    if (fmt.Channels == 0)
        return DATA_FAILED;
    uint32_t total = walk->padded_size / fmt.Channels;
    if (fmt.BitsPerSample > 8)
        total /= 2;
    doubling_plan plan = plan_doubling(fmt.SamplesPerSec, run->method);
    uint32_t segment = total;
    far_ptr buffer = total ? farmalloc(total << plan.doubling) : far_ptr{0, 0};
    if (total && far_is_null(buffer)) {
        segment = farcoreleft() >> plan.doubling;
        buffer = segment ? farmalloc(segment << plan.doubling) : far_ptr{0, 0};
        if (far_is_null(buffer))
            return DATA_FAILED;
    }
    uint32_t remaining = total;
    while (remaining > 0) {
        uint32_t count = remaining < segment ? remaining : segment;
        remaining -= count;
        load_levels(walk->stream, fmt.Channels, fmt.BitsPerSample, count, plan.doubling, buffer);
        reduction r = reduce_rate(buffer, count, plan.load_rate, run->method);
        uint32_t play_count = r.count << plan.doubling;
        const uint8_t* levels = far_host(buffer);
        if (run->keep && run->levels + play_count <= run->keep_size)
            for (uint32_t k = 0; k < play_count; k++)
                run->keep[run->levels + k] = levels[k];
        if (run->verify)
            run->checksum = levels_checksum(run->checksum, levels, play_count);
        run->frames += count;
        run->levels += play_count;
        run->play_rate = r.play_rate;
        run->segments++;
    }
    if (!far_is_null(buffer))
        farfree(buffer);
    return DATA_END_WALK;
}

// The machine whose far heap the run uses: LURVIK_MACHINE decides its size
// (farheap=BYTES), as for the player; 0 when it parses.
inline int levels_run_boot() {
    lurvik_environment env = environment_read();
    return machine_init(env.machine, env.keys);
}

// Runs the load path over the file at 'path'; 'run' gives the method (and
// optionally 'keep') and receives the figures.
inline void levels_run_file(const char* path, levels_run* run) {
    static char stream_buffer[8192];
    run->frames = run->levels = 0;
    run->play_rate = run->segments = run->checksum = 0;
    wave_walk walk;
    run->failed = walk_wave(&walk, path, READER_SOFTWARE, stream_buffer, levels_run_on_data, run) != WALK_OK;
    if (!run->failed && walk.stream)
        dos_fclose(walk.stream);
}
