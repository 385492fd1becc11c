// The PC-9801-86 player: the file's bytes go straight from the stream into the board's FIFO.
#include "pcm86/pcm86_player.h"
#include <cstdio>
#include "app/keys.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/ports.h"
#include "settings/settings.h"
#include "wave/wave.h"

enum {
    PCM_STATUS_PORT = 0xA466,  // read: FIFO status, bit 7 = full
    PCM_VOLUME_PORT = 0xA466,  // write: attenuator select and level
    PCM_CONTROL_PORT = 0xA468, // bits 0-2 rate index, bit 3 FIFO reset, bit 7 play
    PCM_DAC_PORT = 0xA46A,     // sample width and channels
    PCM_DATA_PORT = 0xA46C,    // FIFO data
    WAIT_PORT = 0x5F,          // a write takes a short fixed time

    FIFO_FULL = 0x80,
    FIFO_RESET = 0x08,
    FIFO_START = 0x80,
    DAC_8BIT_BOTH = 0x72,
    DAC_16BIT_BOTH = 0x32,
    VOLUME_PCM_FULL = 0xA0, // attenuator 101 (PCM), attenuation 0

    DRAIN_BYTES = 0x8000,  // zeros after the file: the whole 32768-byte FIFO of silence
    // Zeros after which a pass ends even though the FIFO never reported full
    // (a board that stopped answering): nearly two FIFOs, the most the 16-bit
    // drain count holds.
    DRAIN_GIVE_UP = 0xFFFF,
    STREAM_BUFFER_SIZE = 0x2000,
};

struct pcm86_rate {
    uint32_t file_rate;
    uint8_t rate_index;
};

// The board's own rates are 44100 Hz divided by 1, 4/3, 2, 8/3, 4, 16/3, 8 and
// 32/3; files name them rounded, and 11025 Hz files exist in both spellings.
static const pcm86_rate pcm86_rates[] = {
    {4130, 7},  {5520, 6},  {8270, 5},  {11025, 4}, {11030, 4},
    {16540, 3}, {22050, 2}, {33080, 1}, {44100, 0},
};

// How the file's frames become FIFO bytes.
enum byte_layout {
    LAYOUT_8_STEREO,  // one file byte per FIFO byte
    LAYOUT_8_MONO,    // each file byte twice (any count but 2 goes this way)
    LAYOUT_16_MONO,   // each sample twice, high byte first
    LAYOUT_16_STEREO, // each sample once, high byte first (any count but 1)
};

// The state of one pass, shared by the loop and the byte source.
static byte_layout layout;
static uint16_t fifo_bytes;  // bytes sent in this pass; wraps, its low bits cycle
static uint16_t drain_count; // zeros sent after the end of the file
static uint8_t out_byte;     // the current 8-bit output byte
static uint8_t sample_low;   // the current 16-bit sample
static uint8_t sample_high;

int pcm86_rate_index(uint32_t samples_per_sec) {
    for (const pcm86_rate& row : pcm86_rates)
        if (row.file_rate == samples_per_sec) return row.rate_index;
    return -1;
}

// The file's unsigned 8-bit sample as the board's signed byte. A read that
// found no byte gives silence rather than the -1 of the failed read.
static uint8_t convert_8bit(int c) { return c < 0 ? 0 : uint8_t(c + 0x80); }

// The next 16-bit sample, low byte first as stored. A sample cut short by the
// end of the file is silence, not the bytes of the failed read. Inlined by
// force: it runs for every other FIFO byte of 16-bit data.
[[gnu::always_inline]] static inline void read_16bit(dos_file* stream) {
    int low = dos_getc(stream);
    int high = dos_getc(stream);
    if (high < 0) low = high = 0;
    sample_low = uint8_t(low);
    sample_high = uint8_t(high);
}

// One FIFO byte. Once the data has ended (end of file, or a read error, which
// is taken as the end) the byte is a zero that counts towards the drain.
static uint8_t next_fifo_byte(dos_file* stream) {
    if (dos_feof(stream) || dos_ferror(stream)) {
        drain_count++;
        return 0;
    }
    switch (layout) {
    case LAYOUT_8_STEREO:
        out_byte = convert_8bit(dos_getc(stream));
        break;
    case LAYOUT_8_MONO:
        if ((fifo_bytes & 1) == 0) out_byte = convert_8bit(dos_getc(stream));
        break;
    case LAYOUT_16_MONO:
        if ((fifo_bytes & 3) == 0) read_16bit(stream);
        out_byte = (fifo_bytes & 1) ? sample_low : sample_high;
        break;
    case LAYOUT_16_STEREO:
        if ((fifo_bytes & 1) == 0) read_16bit(stream);
        out_byte = (fifo_bytes & 1) ? sample_low : sample_high;
        break;
    }
    return out_byte;
}

static byte_layout layout_of(const wave_format& format) {
    if (format.BitsPerSample <= 8) return format.Channels == 2 ? LAYOUT_8_STEREO : LAYOUT_8_MONO;
    return format.Channels == 1 ? LAYOUT_16_MONO : LAYOUT_16_STEREO;
}

// Resets the FIFO at the file's rate and sets the sample format and volume;
// the board does not play until the start bit is written.
static void set_up_pass(wave_walk* walk, int64_t data_pos, uint8_t rate_index, uint8_t dac_mode) {
    dos_fseek(walk->stream, data_pos, SEEK_SET);
    outp(PCM_CONTROL_PORT, uint8_t(rate_index | FIFO_RESET));
    outp(WAIT_PORT, 0);
    outp(PCM_CONTROL_PORT, uint8_t(inp(PCM_CONTROL_PORT) & ~FIFO_RESET));
    outp(PCM_DAC_PORT, dac_mode);
    outp(PCM_VOLUME_PORT, VOLUME_PCM_FULL);
    fifo_bytes = 0;
    drain_count = 0;
    dos_printf("\x1b[u [%s] ... playing now", walk->path);
}

// One pass: keeps the FIFO topped up until a key request or until a whole
// FIFO of zeros has followed the end of the file. The flags and the drain are
// tested only when the FIFO is full; the board starts at the first full FIFO.
static void play_pass(dos_file* stream) {
    for (;;) {
        if (skip_requested || drain_count >= DRAIN_BYTES || stop_requested) return;
        while ((inp(PCM_STATUS_PORT) & FIFO_FULL) == 0) {
            outp(PCM_DATA_PORT, next_fifo_byte(stream));
            fifo_bytes++;
            if (drain_count >= DRAIN_GIVE_UP) return;
        }
        outp(PCM_CONTROL_PORT, uint8_t(inp(PCM_CONTROL_PORT) | FIFO_START));
        // A polling loop's pause: nothing changes before the board takes a frame.
        cpu_idle();
    }
}

// The walk's hand-over at the data chunk: plays it, pass after pass under
// repeat, and has the walk move on by the chunk's padded size from wherever
// playing left the stream (the end of the file after a full pass).
static data_result play_data(wave_walk* walk, void*) {
    const wave_format& format = walk->format;
    uint8_t dac_mode = format.BitsPerSample <= 8 ? DAC_8BIT_BOTH : DAC_16BIT_BOTH;
    int rate_index = pcm86_rate_index(format.SamplesPerSec);
    if (rate_index < 0) {
        dos_printf("この周波数はPC9801-86ボードでの再生はできません\n");
        return DATA_FAILED;
    }
    layout = layout_of(format);

    int64_t data_pos = dos_ftell(walk->stream);
    key_hook_install();
    dos_printf("\x1b[s");
    for (;;) {
        set_up_pass(walk, data_pos, uint8_t(rate_index), dac_mode);
        play_pass(walk->stream);
        if (!repeat_mode || skip_requested || stop_requested) break;
    }
    key_hook_remove();
    outp(PCM_CONTROL_PORT, 0);
    return DATA_SKIP;
}

int play_pcm86(const char* path) {
    char stream_buffer[STREAM_BUFFER_SIZE];
    wave_walk walk;
    if (walk_wave(&walk, path, READER_PCM86, stream_buffer, play_data, nullptr) != WALK_OK) return 1;

    if (stop_requested) {
        dos_printf("\x1b[u [%s] ... stopped     \n", path);
    } else if (skip_requested) {
        dos_printf("\x1b[u [%s] ... skipped     \n", path);
    } else {
        dos_printf("\x1b[u [%s] ... played      \n", path);
    }
    skip_requested = 0;
    dos_fclose(walk.stream);
    return 0;
}
