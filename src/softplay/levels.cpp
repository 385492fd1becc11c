// Sample loading into 8-bit levels; low-rate doubling and rate reduction.
#include "softplay/levels.h"
#include <cstring>
#include "settings/settings.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The far heap lies in the emulated conventional memory, which is one
// contiguous block of host bytes: level k of a buffer sits at linear address
// far_linear(buffer) + k, exactly where a huge pointer normalised by far_add
// would put it, across every 64 KiB boundary. So one host pointer taken at the
// start of the buffer, indexed with 32-bit counts, addresses all of it.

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

#if defined(__SSE2__)
// Byte KEPT of each of 16 STEP-byte groups at 'from', FLIP inverted, with
// vector shifts and packs (SSE2, which every x86-64 host has).
template <uint32_t STEP, uint32_t KEPT, uint8_t FLIP>
static __m128i gather16(const unsigned char* from) {
    const __m128i* p = reinterpret_cast<const __m128i*>(from);
    __m128i packed;
    if constexpr (STEP == 1) {
        packed = _mm_loadu_si128(p);
    } else if constexpr (STEP == 2) {
        const __m128i low = _mm_set1_epi16(0x00FF);
        __m128i a = _mm_and_si128(_mm_srli_epi16(_mm_loadu_si128(p), 8 * KEPT), low);
        __m128i b = _mm_and_si128(_mm_srli_epi16(_mm_loadu_si128(p + 1), 8 * KEPT), low);
        packed = _mm_packus_epi16(a, b);
    } else {
        const __m128i low = _mm_set1_epi32(0xFF);
        __m128i a = _mm_and_si128(_mm_srli_epi32(_mm_loadu_si128(p), 8 * KEPT), low);
        __m128i b = _mm_and_si128(_mm_srli_epi32(_mm_loadu_si128(p + 1), 8 * KEPT), low);
        __m128i c = _mm_and_si128(_mm_srli_epi32(_mm_loadu_si128(p + 2), 8 * KEPT), low);
        __m128i d = _mm_and_si128(_mm_srli_epi32(_mm_loadu_si128(p + 3), 8 * KEPT), low);
        packed = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    }
    return _mm_xor_si128(packed, _mm_set1_epi8(char(FLIP)));
}
#endif

// Byte KEPT of each STEP-byte group, FLIP inverted, for 'count' groups: the
// kept bytes of frames with the default factor (which leaves every raw level
// as it is, so no table is needed), and the whole-ratio rate reduction. Runs
// of 16 go through gather16, the rest one by one. No load reaches past the
// last group. 'to' may be 'from' itself: each run's loads come before its
// store, and no store reaches a group not yet read, since group k starts at
// STEP x k >= k.
template <uint32_t STEP, uint32_t KEPT, uint8_t FLIP>
static void copy_kept(uint8_t* to, const unsigned char* from, uint32_t count) {
    if constexpr (STEP == 1 && FLIP == 0) {
        // 8-bit mono at the default factor: the bytes are the levels. The C
        // library's copy is as fast as any, and its speed does not hang on
        // where the compiler places a loop of ours (the same loop moved across
        // a 64-byte line of code ran at two thirds of its speed on an EPYC).
        memmove(to, from, count);
        return;
    }
    uint32_t k = 0;
#if defined(__SSE2__)
    for (; k + 16 <= count; k += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k),
                         gather16<STEP, KEPT, FLIP>(from + size_t(k) * STEP));
#endif
    for (; k < count; k++)
        to[k] = uint8_t(from[size_t(k) * STEP + KEPT] ^ FLIP);
}

// The same kept bytes with doubling: for each level L, the half level
// '*half' + L / 2 and then L, and L / 2 carried into '*half'. With the
// default factor L is the raw level 0..255, so the halves are shifts and
// their sum (at most 254) never wraps.
template <uint32_t STEP, uint32_t KEPT, uint8_t FLIP>
static void double_kept(uint8_t* __restrict to, const unsigned char* __restrict from,
                        uint32_t count, uint8_t* half) {
    uint32_t k = 0;
    uint8_t carry = *half;
#if defined(__SSE2__)
    for (; k + 16 <= count; k += 16) {
        __m128i x = gather16<STEP, KEPT, FLIP>(from + size_t(k) * STEP);
        __m128i h = _mm_and_si128(_mm_srli_epi16(x, 1), _mm_set1_epi8(0x7F));
        __m128i before = _mm_or_si128(_mm_slli_si128(h, 1), _mm_cvtsi32_si128(carry));
        __m128i between = _mm_add_epi8(before, h);
        __m128i* out = reinterpret_cast<__m128i*>(to + 2 * size_t(k));
        _mm_storeu_si128(out, _mm_unpacklo_epi8(between, x));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(between, x));
        carry = uint8_t(_mm_extract_epi16(h, 7) >> 8);
    }
#endif
    for (; k < count; k++) {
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
    uint8_t* out;      // level 0 of the buffer
    uint32_t i;        // frames stored so far
    int factor;        // volume_factor for this load
    uint8_t half;      // with doubling: the half level the last frame left at 2i
    uint8_t level[256];   // stored level (low 8 bits of L) for each raw level 0..255
    uint8_t half_of[256]; // low 8 bits of L / 2 for each raw level
};

static void store(load_state* s, int doubling, int x) {
    int level = scaled(x, s->factor);
    if (doubling) {
        int h = level / 2; // rounds toward zero, also for a negative product
        s->out[2 * s->i] = uint8_t(s->half + h);
        s->out[2 * s->i + 1] = uint8_t(level);
        s->half = uint8_t(h); // level 2i + 2, written by the next frame if there is one
    } else {
        s->out[s->i] = uint8_t(level);
    }
    s->i++;
}

// 'count' frames straight from the stream's window of buffered bytes at
// 'window', which holds at least count * FRAME_BYTES[loader] bytes: the same
// bytes dos_getc would give, none of them -1.
template <int LOADER, int DOUBLING>
static void load_window(load_state* s, const unsigned char* window, uint32_t count) {
    const uint32_t step = FRAME_BYTES[LOADER];
    // The stream's buffer and the far memory never overlap.
    const unsigned char* __restrict in = window + KEPT_BYTE[LOADER];
    const uint8_t flip = KEPT_FLIP[LOADER];
    uint8_t* __restrict out = s->out;
    uint32_t i = s->i;
    if (DOUBLING && s->factor == 1) {
        double_kept<FRAME_BYTES[LOADER], KEPT_BYTE[LOADER], KEPT_FLIP[LOADER]>(out + 2 * size_t(i), window,
                                                                            count, &s->half);
        i += count;
    } else if (DOUBLING) {
        uint8_t half = s->half; // sums are taken modulo 256
        for (uint32_t k = 0; k < count; k++) {
            unsigned x = unsigned(in[k * step] ^ flip);
            out[2 * i] = uint8_t(half + s->half_of[x]);
            out[2 * i + 1] = s->level[x];
            half = s->half_of[x];
            i++;
        }
        s->half = half;
    } else if (s->factor == 1) {
        copy_kept<FRAME_BYTES[LOADER], KEPT_BYTE[LOADER], KEPT_FLIP[LOADER]>(out + i, window, count);
        i += count;
    } else {
        for (uint32_t k = 0; k < count; k++)
            out[i + k] = s->level[unsigned(in[k * step] ^ flip)];
        i += count;
    }
    s->i = i;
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
    s.out = far_host(level_buffer);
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

static void reduce_levels(uint8_t* levels, uint32_t count, uint32_t rate, uint32_t top) {
    const int32_t down = int32_t(2 * top);
    const uint32_t whole = rate / top;
    const int32_t rest = int32_t(2 * (rate - whole * top)); // 2R - 2qT, in [0, 2T)
    if (rest == 0) {
        // R a whole multiple of T (44100 to 22050 or 11025, 22050 to 11025):
        // err never reaches 0, and the source index is i x q.
        if (whole == 2)
            return copy_kept<2, 0, 0>(levels, levels, count);
        if (whole == 4)
            return copy_kept<4, 0, 0>(levels, levels, count);
        uint32_t src = 0;
        for (uint32_t i = 0; i < count; i++, src += whole)
            levels[i] = levels[src];
        return;
    }
    stepper one = {0, -int32_t(top)};
    uint32_t i = 0;
    if (count >= 2 * STRIDE) {
        const int32_t wide = STRIDE * rest;
        const uint32_t whole_n = STRIDE * whole + uint32_t(wide / down);
        const int32_t rest_n = wide % down;
        stepper a = one;
        stepper b = one = step(one, whole, rest, down);
        stepper c = one = step(one, whole, rest, down);
        stepper d = step(one, whole, rest, down);
        for (; i + STRIDE <= count; i += STRIDE) {
            levels[i] = levels[a.src];
            levels[i + 1] = levels[b.src];
            levels[i + 2] = levels[c.src];
            levels[i + 3] = levels[d.src];
            a = step(a, whole_n, rest_n, down);
            b = step(b, whole_n, rest_n, down);
            c = step(c, whole_n, rest_n, down);
            d = step(d, whole_n, rest_n, down);
        }
        one = a; // stands at level i
    }
    for (; i < count; i++) {
        levels[i] = levels[one.src]; // src >= i: nothing still to be read is overwritten
        one = step(one, whole, rest, down);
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
    uint8_t* levels = far_host(level_buffer);
    reduce_levels(levels, count, load_rate, top);
    return {count, top};
}
