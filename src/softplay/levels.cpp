// Sample loading into 8-bit levels; low-rate doubling and rate reduction.
#include "softplay/levels.h"
#include <bit>
#include <cstring>
#include "settings/settings.h"

// Levels are made in a near buffer of the program's own and copied to the far
// heap a buffer at a time (movedata's way), so each store is a plain array
// store and each copy one call.
enum { STAGE_BYTES = 4096 };
static uint8_t stage[STAGE_BYTES];
static uint8_t stage_in[STAGE_BYTES]; // the reduction's source levels

// The kept bytes are gathered eight at a time from 64-bit words, which
// assumes the byte order of the 8086 itself.
static_assert(std::endian::native == std::endian::little, "levels are gathered from little-endian words");

// Bytes that one counted frame consumes, by loader: only the first two
// channels are ever read, whatever 'Channels' says.
enum { LOADER_8_MONO, LOADER_8_TWO, LOADER_16_MONO, LOADER_16_TWO };
static constexpr uint32_t FRAME_BYTES[4] = {1, 2, 2, 4};

static int pick_loader(uint16_t channels, uint16_t bits_per_sample) {
    int wide = bits_per_sample > 8;
    int mono = channels == 1;
    return wide ? (mono ? LOADER_16_MONO : LOADER_16_TWO) : (mono ? LOADER_8_MONO : LOADER_8_TWO);
}

// Raw level of a 16-bit sample from its two byte reads, either of which may be
// the end-of-file value -1: the word is taken modulo 0x10000, moved into offset
// binary and cut to its high byte.
static int raw_16(int lo, int hi) {
    int word = (lo + 256 * hi + 0x8000) & 0xFFFF;
    return word >> 8;
}

// The level before it is stored: the raw level times the volume factor,
// limited at 255 but not below (a negative product only comes from -1).
static int scaled(int x, int factor) {
    int level = x * factor;
    return level > 255 ? 255 : level;
}

// One frame through dos_getc, byte by byte, for the buffer's ends and the end
// of the file: gives the raw level, -1 included. The dropped second channel
// of 8-bit data is read here, before the store rather than after it: the
// stream's buffer and the far memory never meet, so the order cannot show.
static int read_frame_slow(dos_file* f, int loader) {
    switch (loader) {
    case LOADER_8_MONO:
        return dos_getc(f);
    case LOADER_8_TWO: {
        int x = dos_getc(f);
        dos_getc(f); // second channel, dropped
        return x;
    }
    case LOADER_16_MONO: {
        int lo = dos_getc(f);
        int hi = dos_getc(f);
        return raw_16(lo, hi);
    }
    default: {
        int lo = dos_getc(f);
        int hi = dos_getc(f);
        dos_getc(f); // second channel, both bytes dropped
        dos_getc(f);
        return raw_16(lo, hi);
    }
    }
}

// Offset in a frame of the byte whose value is the raw level (the only one
// kept), and what to flip in it: the high byte of a signed 16-bit sample in
// offset binary is that byte with bit 7 inverted, since adding 0x8000 to a
// word never carries out of its low byte.
static constexpr uint32_t KEPT_BYTE[4] = {0, 0, 1, 1};
static constexpr uint8_t KEPT_FLIP[4] = {0x00, 0x00, 0x80, 0x80};

static uint64_t word_at(const unsigned char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Byte KEPT of each of 8 STEP-byte groups at 'from' (STEP 2 or 4), FLIP
// inverted, as the bytes of one word: masks and shifts fold the kept bytes
// together, halving the distance between them each time.
template <uint32_t STEP, uint32_t KEPT, uint8_t FLIP>
static uint64_t gather8(const unsigned char* from) {
    uint64_t out;
    if constexpr (STEP == 2) {
        uint64_t a = (word_at(from) >> (8 * KEPT)) & 0x00FF00FF00FF00FFull;
        uint64_t b = (word_at(from + 8) >> (8 * KEPT)) & 0x00FF00FF00FF00FFull;
        a = (a | a >> 8) & 0x0000FFFF0000FFFFull;
        b = (b | b >> 8) & 0x0000FFFF0000FFFFull;
        a = (a | a >> 16) & 0xFFFFFFFFull;
        b = (b | b >> 16) & 0xFFFFFFFFull;
        out = a | b << 32;
    } else {
        // Two words hold four frames. With the kept bytes moved to the
        // bottom of each frame and the second word's two bytes up, frames
        // 0, 2, 1, 3 sit at bits 0, 16, 32, 48. Times 2^32 + 2^8, frame 0
        // lands at 32, 1 at 40, 2 at 48 and 3 at 56, and the other copies at
        // 8 and 24 or past the word: no two bytes meet, so nothing carries,
        // and the high half holds the four in order.
        constexpr uint64_t KEEP = 0x000000FF000000FFull << (8 * KEPT);
        auto four = [](const unsigned char* p) {
            uint64_t x = (word_at(p) & KEEP) >> (8 * KEPT) | ((word_at(p + 8) & KEEP) >> (8 * KEPT)) << 16;
            return x * 0x100000100ull >> 32;
        };
        out = four(from) | four(from + 16) << 32;
    }
    return out ^ (0x0101010101010101ull * FLIP);
}

// Byte KEPT of each STEP-byte group, FLIP inverted, for 'count' groups into
// 'to': the kept bytes of frames with the default factor (which leaves every
// raw level as it is, so no table is needed), and the whole-ratio rate
// reduction. Runs of 8 go through gather8, the rest one by one; no load
// reaches past the last group.
template <uint32_t STEP, uint32_t KEPT, uint8_t FLIP>
static void copy_kept(uint8_t* to, const unsigned char* from, uint32_t count) {
    if constexpr (STEP == 1 && FLIP == 0) {
        // 8-bit mono at the default factor: the bytes are the levels.
        std::memcpy(to, from, count);
        return;
    }
    uint32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        uint64_t w = gather8<STEP, KEPT, FLIP>(from + size_t(k) * STEP);
        std::memcpy(to + k, &w, sizeof w);
    }
    for (; k < count; k++)
        to[k] = uint8_t(from[size_t(k) * STEP + KEPT] ^ FLIP);
}

// The same kept bytes with doubling: for each level L, the half level
// '*half' + L / 2 and then L, and L / 2 carried into '*half'. With the
// default factor L is the raw level 0..255, so the halves are shifts and
// their sum (at most 254) never wraps.
template <uint32_t STEP, uint32_t KEPT, uint8_t FLIP>
static void double_kept(uint8_t* to, const unsigned char* from,
                        uint32_t count, uint8_t* half) {
    uint8_t carry = *half;
    for (uint32_t k = 0; k < count; k++) {
        uint8_t x = uint8_t(from[size_t(k) * STEP + KEPT] ^ FLIP);
        uint8_t h = uint8_t(x >> 1);
        to[2 * size_t(k)] = uint8_t(carry + h);
        to[2 * size_t(k) + 1] = x;
        carry = h;
    }
    *half = carry;
}

// The state of one load carried from frame to frame.
struct load_state {
    far_ptr out;       // level 0 of the buffer
    uint32_t i;        // frames stored so far
    int factor;        // volume_factor for this load
    uint8_t half;      // with doubling: the half level the last frame left at 2i
    uint8_t level[256];   // stored level (low 8 bits of L) for each raw level 0..255
    uint8_t half_of[256]; // low 8 bits of L / 2 for each raw level
};

// One frame's level (two with doubling) straight to the far heap: the slow
// path, for frames that straddle the stream's buffer or lie past the end.
static void store(load_state* s, int doubling, int x) {
    int level = scaled(x, s->factor);
    if (doubling) {
        int h = level / 2; // rounds toward zero, also for a negative product
        uint8_t pair[2] = {uint8_t(s->half + h), uint8_t(level)};
        far_write(far_add(s->out, 2 * s->i), pair, 2);
        s->half = uint8_t(h); // level 2i + 2, written by the next frame if there is one
    } else {
        uint8_t one = uint8_t(level);
        far_write(far_add(s->out, s->i), &one, 1);
    }
    s->i++;
}

// 'count' frames straight from the stream's window of buffered bytes at
// 'window', which holds at least count * FRAME_BYTES[loader] bytes: the same
// bytes dos_getc would give, none of them -1. Made in the stage, a stage of
// levels at a time, each copied to the far heap.
template <int LOADER, int DOUBLING>
static void load_window(load_state* s, const unsigned char* window, uint32_t count) {
    constexpr uint32_t step = FRAME_BYTES[LOADER];
    constexpr uint32_t kept = KEPT_BYTE[LOADER];
    constexpr uint8_t flip = KEPT_FLIP[LOADER];
    constexpr uint32_t per_stage = DOUBLING ? STAGE_BYTES / 2 : STAGE_BYTES;
    while (count > 0) {
        uint32_t n = count < per_stage ? count : per_stage;
        const unsigned char* in = window + kept;
        if (DOUBLING && s->factor == 1) {
            double_kept<step, kept, flip>(stage, window, n, &s->half);
        } else if (DOUBLING) {
            uint8_t half = s->half; // sums are taken modulo 256
            for (uint32_t k = 0; k < n; k++) {
                unsigned x = unsigned(in[size_t(k) * step] ^ flip);
                stage[2 * k] = uint8_t(half + s->half_of[x]);
                stage[2 * k + 1] = s->level[x];
                half = s->half_of[x];
            }
            s->half = half;
        } else if (s->factor == 1) {
            copy_kept<step, kept, flip>(stage, window, n);
        } else {
            for (uint32_t k = 0; k < n; k++)
                stage[k] = s->level[unsigned(in[size_t(k) * step] ^ flip)];
        }
        far_write(far_add(s->out, DOUBLING ? 2 * s->i : s->i), stage, DOUBLING ? 2 * n : n);
        s->i += n;
        window += size_t(n) * step;
        count -= n;
    }
}

template <int LOADER, int DOUBLING>
static void load_frames(load_state* s, dos_file* f, uint32_t load_count) {
    const uint32_t step = FRAME_BYTES[LOADER];
    while (s->i < load_count) {
        uint32_t left = load_count - s->i;
        dos_span window = dos_window(f);
        size_t in_window = window.size / step;
        if (in_window == 0) {
            store(s, DOUBLING, read_frame_slow(f, LOADER));
            continue;
        }
        uint32_t count = in_window < left ? uint32_t(in_window) : left;
        load_window<LOADER, DOUBLING>(s, window.bytes, count);
        dos_consume(f, size_t(count) * step);
    }
}

void load_levels(dos_file* stream, uint16_t channels, uint16_t bits_per_sample,
                 uint32_t load_count, int doubling, far_ptr level_buffer) {
    if (load_count == 0)
        return;
    static load_state s; // 512 bytes of tables: kept off the stack
    s.out = level_buffer;
    s.i = 0;
    s.factor = volume_factor;
    s.half = 0; // level 0 starts at 0: the first frame rises from the zero level
    for (int x = 0; x < 256; x++) {
        int level = scaled(x, s.factor);
        s.level[x] = uint8_t(level);
        s.half_of[x] = uint8_t(level / 2);
    }
    int loader = pick_loader(channels, bits_per_sample);
    switch (loader * 2 + (doubling ? 1 : 0)) {
    case 0: load_frames<LOADER_8_MONO, 0>(&s, stream, load_count); break;
    case 1: load_frames<LOADER_8_MONO, 1>(&s, stream, load_count); break;
    case 2: load_frames<LOADER_8_TWO, 0>(&s, stream, load_count); break;
    case 3: load_frames<LOADER_8_TWO, 1>(&s, stream, load_count); break;
    case 4: load_frames<LOADER_16_MONO, 0>(&s, stream, load_count); break;
    case 5: load_frames<LOADER_16_MONO, 1>(&s, stream, load_count); break;
    case 6: load_frames<LOADER_16_TWO, 0>(&s, stream, load_count); break;
    default: load_frames<LOADER_16_TWO, 1>(&s, stream, load_count); break;
    }
}

enum {
    DOUBLING_LIMIT = 11025, // the highest file rate that is doubled
    TOP_RATE_BEEPER = 22050,
    TOP_RATE_PSG = 11025,
};

static uint32_t top_rate(int16_t method) {
    return method == METHOD_PSG ? TOP_RATE_PSG : TOP_RATE_BEEPER;
}

doubling_plan plan_doubling(uint32_t file_rate, int16_t method) {
    if (file_rate <= DOUBLING_LIMIT && method != METHOD_PSG)
        return {1, 2 * file_rate};
    return {0, file_rate};
}

// The error-term stepping of the reduction. For every level: err += 2R, then
// src++ and err -= 2T while err >= 0. Since err lies in [-2T, 0) before each
// addition, the first q = floor(R / T) of those steps always happen and at
// most one more does: the loop takes them as 'whole' plus a 0-or-1 'more',
// with one division per call and no branch per level.
//
// The same stepping holds for a stride of STRIDE levels (whole and rest of
// STRIDE x R over T), so STRIDE interleaved copies of it, each started from
// the single stepping of its first level, give the same indexes with their
// dependency chains side by side. Within a group of STRIDE levels every
// source index is at or past every destination, as in the single stepping.
enum { STRIDE = 4 };

struct stepper {
    uint32_t src; // source index of the level it stands at
    int32_t err;  // in [-2T, 0); err + rest stays in [-2T, 2T)
};

// By value, so that the steppers stay in registers: a store of a level may
// alias anything whose address is taken.
static stepper step(stepper s, uint32_t whole, int32_t rest, int32_t down) {
    s.err += rest;
    uint32_t more = s.err >= 0;
    s.src += whole + more;
    s.err -= more ? down : 0;
    return s;
}

// Levels 'n' of the reduction into 'to', from the stage of source levels
// 'from' that begins at source level 'first'; 'one' stands at the first of
// them and is left at the level after the last.
static stepper pick(uint8_t* to, const uint8_t* from, uint32_t first, uint32_t n,
                    stepper one, uint32_t whole, int32_t rest, int32_t down) {
    uint32_t i = 0;
    if (n >= 2 * STRIDE) {
        const int32_t wide = STRIDE * rest;
        const uint32_t whole_n = STRIDE * whole + uint32_t(wide / down);
        const int32_t rest_n = wide % down;
        stepper a = one;
        stepper b = one = step(one, whole, rest, down);
        stepper c = one = step(one, whole, rest, down);
        stepper d = step(one, whole, rest, down);
        for (; i + STRIDE <= n; i += STRIDE) {
            to[i] = from[a.src - first];
            to[i + 1] = from[b.src - first];
            to[i + 2] = from[c.src - first];
            to[i + 3] = from[d.src - first];
            a = step(a, whole_n, rest_n, down);
            b = step(b, whole_n, rest_n, down);
            c = step(c, whole_n, rest_n, down);
            d = step(d, whole_n, rest_n, down);
        }
        one = a; // stands at level i
    }
    for (; i < n; i++) {
        to[i] = from[one.src - first];
        one = step(one, whole, rest, down);
    }
    return one;
}

// In place, a stage at a time: the sources of a stage's levels are read
// before its levels are written, and every source index is at or past its
// level's, so no level overwrites a source still to be read.
static void reduce_levels(far_ptr levels, uint32_t load_count, uint32_t count, uint32_t rate, uint32_t top) {
    const int32_t down = int32_t(2 * top);
    const uint32_t whole = rate / top;
    const int32_t rest = int32_t(2 * (rate - whole * top)); // 2R - 2qT, in [0, 2T)
    // Levels per stage: their sources, at most whole + 1 apart, fit in one
    // stage of source levels.
    const uint32_t per = whole < STAGE_BYTES ? STAGE_BYTES / (whole + 1) : 1;
    stepper one = {0, -int32_t(top)};
    for (uint32_t i = 0; i < count;) {
        uint32_t n = count - i < per ? count - i : per;
        uint32_t first = one.src;
        uint32_t span = (n - 1) * (whole + 1) + 1;
        if (span > load_count - first) span = load_count - first;
        far_read(far_add(levels, first), stage_in, span);
        if (rest == 0 && (whole == 2 || whole == 4)) {
            // R twice or four times T (44100 to 22050 or 11025, 22050 to
            // 11025): err never reaches 0, and the sources are every
            // whole-th level. Through pick, /beep costs 1.8% and /psg 1.4%
            // more instructions (bench/callgrind_figures.sh): under 5%, but
            // /beep would then pass its bound by more than 5%, and the
            // 44.1 kHz load is the one measured against sox.
            if (whole == 2) copy_kept<2, 0, 0>(stage, stage_in, n);
            else copy_kept<4, 0, 0>(stage, stage_in, n);
            one.src += n * whole;
        } else {
            one = pick(stage, stage_in, first, n, one, whole, rest, down);
        }
        far_write(far_add(levels, i), stage, n);
        i += n;
    }
}

// Output level i becomes input level floor(i * R / T + 1/2), stepped with an
// error term in one forward pass. Stepping by 'whole' and 'rest' keeps the
// term within [-2T, 2T) for every 32-bit rate: adding 2R to a 32-bit term
// itself would overflow above 2^30 Hz, which a damaged fmt chunk can claim.
// The count n * T / R is formed from the exact 64-bit product.
reduction reduce_rate(far_ptr level_buffer, uint32_t load_count, uint32_t load_rate,
                      int16_t method) {
    uint32_t top = top_rate(method);
    if (load_rate <= top)
        return {load_count, load_rate};
    uint32_t count = uint32_t(uint64_t(load_count) * top / load_rate);
    if (count == 0)
        return {0, top};
    reduce_levels(level_buffer, load_count, count, load_rate, top);
    return {count, top};
}
