// The software player: a file's levels from far memory through the beeper or the SSG.
#include "softplay/player.h"
#include "engine/engine.h"
#include "keys/keys.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/farmem.h"
#include "platform/ports.h"
#include "settings/settings.h"
#include "softplay/levels.h"
#include "wave/wave.h"

enum { STREAM_BUFFER_SIZE = 0x2000 };

static char stream_buffer[STREAM_BUFFER_SIZE];

// The state of one file, from the data chunk to the end.
struct software_play {
    int planned;                // the data handler has made the memory plan
    uint32_t total_samples;     // sample frames in the data chunk
    int doubling;               // every frame becomes two levels at twice the rate
    uint32_t load_rate;         // rate of the levels as loaded
    int segmented;              // played segment after segment
    uint32_t segment_samples;   // frames that the buffer holds, segmented mode
    uint32_t load_count;        // frames read by the current load
    uint32_t remaining_samples; // frames not loaded yet; 0 in whole mode
    uint32_t play_rate;         // rate of the current play
    uint32_t play_count;        // levels of the current play
    dos_fpos data_pos;          // first sample byte, segmented mode
    far_ptr level_buffer;       // null when nothing was allocated
};

static void load_segment(wave_walk* walk, software_play* p) {
    dos_printf("\x1b[u [%s] ... loading now", walk->path);
    load_levels(walk->stream, walk->format.Channels, walk->format.BitsPerSample, p->load_count,
                p->doubling, p->level_buffer);
}

// Frames in the data chunk: the padded size counts a pad byte as data, and
// BlockAlign plays no part.
static uint32_t count_frames(const wave_walk* walk) {
    uint32_t frames = walk->padded_size / walk->format.Channels;
    if (walk->format.BitsPerSample > 8) frames >>= 1;
    return frames;
}

// Whole mode when the stream fits in one block, else as many frames as the
// largest free block holds. A stream whose doubled size passes 32 bits cannot
// fit: the byte count would wrap to a small block that the load overruns.
static int plan_memory(wave_walk* walk, software_play* p) {
    p->segmented = 0;
    p->remaining_samples = 0;
    p->load_count = p->total_samples;
    p->level_buffer = far_ptr{0, 0};
    if (p->total_samples == 0) return 1;
    uint64_t whole_bytes = uint64_t(p->total_samples) << p->doubling;
    if (whole_bytes <= 0xFFFFFFFFu) {
        p->level_buffer = farmalloc(uint32_t(whole_bytes));
        if (!far_is_null(p->level_buffer)) return 1;
    }
    uint32_t segment = farcoreleft() >> p->doubling;
    // farcoreleft names a size that one block can still get; the whole stream
    // did not fit, so this is below total_samples unless the heap misreports.
    if (segment > p->total_samples) segment = p->total_samples;
    if (segment != 0) p->level_buffer = farmalloc(segment << p->doubling);
    if (segment == 0 || far_is_null(p->level_buffer)) {
        p->level_buffer = far_ptr{0, 0};
        dos_eprintf("処理系におけるバグです。farcoreleftで返されたサイズをfarmallocで確保できません\n");
        return 0;
    }
    p->segment_samples = segment;
    p->remaining_samples = p->total_samples - segment;
    p->load_count = segment;
    dos_fgetpos(walk->stream, &p->data_pos);
    p->segmented = 1;
    return 1;
}

// Files that the engine could not time, refused before anything is allocated
// or any port is touched: no channels (the frame count would divide by 0), and
// a play rate that needs more than a 16-bit timer count. Only an unreduced
// rate can be that low, so the rate as loaded is the one that plays.
static int refuse_format(const wave_walk* walk, const software_play* p) {
    if (walk->format.Channels == 0) {
        dos_eprintf(" [%s] - no channels in \"fmt \" CK.\n", walk->path);
        return 1;
    }
    if (!engine_rate_ok(p->load_rate)) {
        dos_eprintf(" [%s] - rate too low to play (%lu Hz)\n", walk->path,
                    (unsigned long)walk->format.SamplesPerSec);
        return 1;
    }
    return 0;
}

// The walk's hand-over at the data chunk: the plan and the first load. In
// whole mode the walk then runs on to the end of the file; in segmented mode
// it ends here, with the stream inside the data chunk.
static data_result on_data(wave_walk* walk, void* context) {
    software_play* p = static_cast<software_play*>(context);
    doubling_plan plan = plan_doubling(walk->format.SamplesPerSec, output_method);
    p->doubling = plan.doubling;
    p->load_rate = plan.load_rate;
    if (refuse_format(walk, p)) return DATA_FAILED;
    p->total_samples = count_frames(walk);
    if (!plan_memory(walk, p)) return DATA_FAILED;
    p->planned = 1;
    dos_printf("\x1b[s");
    load_segment(walk, p);
    return p->segmented ? DATA_END_WALK : DATA_RESUME;
}

// One play of the buffer, until it runs out or a key asks for an end.
static void play_once(const software_play* p) {
    engine_set_rate(uint16_t(p->play_rate), output_method);
    engine_start(p->play_count, p->level_buffer);
    while (!engine_done() && !stop_requested && !skip_requested) cpu_idle();
    engine_stop();
}

static void convert(software_play* p) {
    reduction r = reduce_rate(p->level_buffer, p->load_count, p->load_rate, output_method);
    p->play_rate = r.play_rate;
    p->play_count = r.count << p->doubling;
}

// Plays what the first load holds, then every further segment and, under
// repeat, every further pass, until the stream has been played or a key
// ends it. The keyboard hook is in only while the engine plays a load.
static void play_loads(wave_walk* walk, software_play* p) {
    for (;;) {
        convert(p);
        dos_printf("\x1b[u [%s] ... playing now", walk->path);
        key_hook_install();
        for (;;) {
            play_once(p);
            if (stop_requested || skip_requested) break;
            if (p->remaining_samples > 0 || !repeat_mode || p->segmented) break;
        }
        if (stop_requested || skip_requested) return;
        if (p->remaining_samples > 0) {
            p->load_count =
                p->segment_samples < p->remaining_samples ? p->segment_samples : p->remaining_samples;
            p->remaining_samples -= p->load_count;
        } else if (repeat_mode && p->segmented) {
            dos_fsetpos(walk->stream, &p->data_pos);
            p->load_count = p->segment_samples;
            p->remaining_samples = p->total_samples - p->segment_samples;
        } else {
            return;
        }
        key_hook_remove();
        dos_printf("\x1b[u");
        load_segment(walk, p);
    }
}

int play_software(const char* path) {
    software_play p{};
    wave_walk walk{};
    if (walk_wave(&walk, path, READER_SOFTWARE, stream_buffer, on_data, &p) != WALK_OK) {
        if (p.planned && !far_is_null(p.level_buffer)) farfree(p.level_buffer);
        return 1;
    }
    play_loads(&walk, &p);
    key_hook_remove();
    if (engine_done())
        dos_printf("\x1b[u [%s] ... played      \n", walk.path);
    else if (skip_requested)
        dos_printf("\x1b[u [%s] ... skipped     \n", walk.path);
    else
        dos_printf("\x1b[u [%s] ... stopped     \n", walk.path);
    dos_fclose(walk.stream);
    walk.stream = nullptr;
    if (!far_is_null(p.level_buffer)) farfree(p.level_buffer);
    return 0;
}
