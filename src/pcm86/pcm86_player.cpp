// The PC-9801-86 player: the file's bytes go straight from the stream into the board's FIFO.
#include "pcm86/pcm86_player.h"
#include <cstdio>
#include "keys/keys.h"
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

int pcm86_rate_index(uint32_t samples_per_sec) {
    for (const pcm86_rate& row : pcm86_rates)
        if (row.file_rate == samples_per_sec) return row.rate_index;
    return -1;
}

// The file's unsigned 8-bit sample as the board's signed byte. A read that
// found no byte gives silence rather than the -1 of the failed read.
static uint8_t convert_8bit(int c) { return c < 0 ? 0 : uint8_t(c + 0x80); }

// The stream as one pass reads it: its buffered bytes taken in place, and
// whether the data has ended (end of file, or a read error, which is taken as
// the end). The stream's flags change only when a read goes to refill it, so
// 'ended' is looked up again only then; the bytes taken in place are handed
// back to the stream (dos_consume) before any other call on it.
struct pass_source {
    dos_file* stream;
    const unsigned char* taken; // the window's start as last asked for
    const unsigned char* next;  // its next byte
    const unsigned char* end;   // one past its last byte
    bool ended;

    explicit pass_source(dos_file* f) : stream(f) { look_again(); }

    void look_again() {
        dos_span w = dos_window(stream);
        taken = next = w.bytes;
        end = w.bytes + w.size;
        ended = dos_feof(stream) || dos_ferror(stream);
    }
    void hand_back() { dos_consume(stream, size_t(next - taken)); }

    // The next byte, as dos_getc gives it.
    int getc() {
        if (next != end) return *next++;
        hand_back();
        int c = dos_getc(stream);
        look_again();
        return c;
    }

    // The next 16-bit sample, low byte first as stored. A sample cut short
    // by the end of the file is silence, not the bytes of the failed read.
    void read_16bit(uint8_t* low, uint8_t* high) {
        if (end - next >= 2) {
            *low = next[0];
            *high = next[1];
            next += 2;
            return;
        }
        hand_back();
        int l = dos_getc(stream);
        int h = dos_getc(stream);
        if (h < 0) l = h = 0;
        *low = uint8_t(l);
        *high = uint8_t(h);
        look_again();
    }
};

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
    dos_printf("\x1b[u [%s] ... playing now", walk->path);
}

// A file's unit under a layout: one sample of 'WIDTH' bytes (16-bit: high
// byte first), sent 'COPIES' times (mono: twice).
template <byte_layout LAYOUT> constexpr unsigned WIDTH = LAYOUT == LAYOUT_16_MONO || LAYOUT == LAYOUT_16_STEREO ? 2 : 1;
template <byte_layout LAYOUT> constexpr unsigned COPIES = LAYOUT == LAYOUT_8_MONO || LAYOUT == LAYOUT_16_MONO ? 2 : 1;

// What a pass carries from one top-up of the FIFO to the next.
struct pass_state {
    pass_source source;
    unsigned at = 0;          // the next byte's place in the unit's bytes
    uint16_t drain_count = 0; // zeros sent after the end of the file
    uint8_t high = 0, low = 0; // the unit's sample (8-bit: 'high' alone)

    explicit pass_state(dos_file* stream) : source(stream) {}
    // The unit's byte at 'place'.
    template <byte_layout LAYOUT> uint8_t byte_at(unsigned place) const {
        return WIDTH<LAYOUT> == 1 || place % 2 == 0 ? high : low;
    }
};

static bool fifo_full() { return (inp(PCM_STATUS_PORT) & FIFO_FULL) != 0; }

// The data has ended and the status said the FIFO has room: zeros, each
// counting towards the drain, until it says full (true) or until the drain
// gives up on a board that never fills (false).
static bool send_zeros(pass_state& s) {
    do {
        s.drain_count++;
        outp(PCM_DATA_PORT, 0);
        if (s.drain_count >= DRAIN_GIVE_UP) return false;
    } while (!fifo_full());
    return true;
}

// Tops the FIFO up: each byte after a status read that shows room, until one
// shows it full (true), or until the drain gives up (false). A byte's read
// that meets the end of the data still sends its byte (as silence); the
// bytes after it are the drain's zeros.
template <byte_layout LAYOUT> static bool top_up(pass_state& s) {
    constexpr unsigned BYTES = WIDTH<LAYOUT> * COPIES<LAYOUT>;
    // The rest of a unit that a full FIFO cut short.
    for (; s.at != 0; s.at = (s.at + 1) % BYTES) {
        if (fifo_full()) return true;
        if (s.source.ended) return send_zeros(s);
        outp(PCM_DATA_PORT, s.byte_at<LAYOUT>(s.at));
    }
    // Whole units, their bytes in line.
    for (;;) {
        if (fifo_full()) return true;
        if (s.source.ended) return send_zeros(s);
        if constexpr (WIDTH<LAYOUT> == 1)
            s.high = convert_8bit(s.source.getc());
        else
            s.source.read_16bit(&s.low, &s.high);
        outp(PCM_DATA_PORT, s.high);
        for (unsigned place = 1; place < BYTES; place++) {
            if (fifo_full()) {
                s.at = place;
                return true;
            }
            if (s.source.ended) return send_zeros(s);
            outp(PCM_DATA_PORT, s.byte_at<LAYOUT>(place));
        }
    }
}

// One pass: keeps the FIFO topped up until a key request or until a whole
// FIFO of zeros has followed the end of the file. The flags and the drain are
// tested only when the FIFO is full; the board starts at the first full FIFO.
// The layout is a parameter, so that the loop holds no choice of it.
template <byte_layout LAYOUT> static void play_pass(dos_file* stream) {
    pass_state s(stream);
    for (;;) {
        if (skip_requested || s.drain_count >= DRAIN_BYTES || stop_requested) break;
        if (!top_up<LAYOUT>(s)) break;
        outp(PCM_CONTROL_PORT, uint8_t(inp(PCM_CONTROL_PORT) | FIFO_START));
        // A polling loop's pause: nothing changes before the board takes a frame.
        cpu_idle();
    }
    s.source.hand_back();
}

static void play_pass(byte_layout layout, dos_file* stream) {
    switch (layout) {
    case LAYOUT_8_STEREO: return play_pass<LAYOUT_8_STEREO>(stream);
    case LAYOUT_8_MONO: return play_pass<LAYOUT_8_MONO>(stream);
    case LAYOUT_16_MONO: return play_pass<LAYOUT_16_MONO>(stream);
    case LAYOUT_16_STEREO: return play_pass<LAYOUT_16_STEREO>(stream);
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
    byte_layout layout = layout_of(format);

    int64_t data_pos = dos_ftell(walk->stream);
    key_hook_install();
    dos_printf("\x1b[s");
    for (;;) {
        set_up_pass(walk, data_pos, uint8_t(rate_index), dac_mode);
        play_pass(layout, walk->stream);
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
