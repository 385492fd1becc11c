// The mixer: band-limited beeper and SSG steps, DC blocker, PC-9801-86 frames.
#include "sound/mixer.h"
#include <soxr.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <utility>

const float SSG_LEVEL_CURVE[16] = {
    0.0f,   0.0067f, 0.0104f, 0.0161f, 0.025f, 0.0345f, 0.0477f, 0.066f,
    0.096f, 0.129f,  0.187f,  0.251f,  0.365f, 0.497f,  0.731f,  1.0f,
};

// Frames of the held level fed to the resampler before it is flushed, so that
// the last real frames see the DAC's held output after them, not silence.
constexpr size_t PCM_TAIL_FRAMES = 1024;

// Floats kept before the first live difference: an aligned step may start
// up to 3 before its first tap.
constexpr size_t DELTA_MARGIN = 4;

// A resampler that cannot be made or run leaves no sound to give: the run
// ends, as for any other output that fails, through the renderer's handler.
static void default_failure(const char* what) {
    std::fprintf(stderr, "lurvik: %s\n", what);
    std::fflush(stderr);
    std::exit(3);
}
void (*mixer_failed)(const char* what) = default_failure;

[[noreturn]] static void resampler_failed(const char* call, soxr_error_t err) {
    std::string what = std::string("resampling the PC-9801-86 output failed (") + call + ": " + err + ")";
    mixer_failed(what.c_str());
    std::abort(); // the handler does not return
}

// Kernels take a while to build; each rate's is built once and kept.
static const blip_kernel* kernel_for(int rate) {
    static std::mutex lock;
    static std::vector<std::pair<int, std::unique_ptr<blip_kernel>>> built;
    std::lock_guard<std::mutex> hold(lock);
    for (auto& [r, k] : built)
        if (r == rate) return k.get();
    auto k = std::make_unique<blip_kernel>();
    blip_make_kernel(*k, rate);
    built.emplace_back(rate, std::move(k));
    return built.back().second.get();
}

void mixer_open(mixer& m, int rate, analog_stage analog) {
    mixer_close(m);
    m = mixer{};
    m.rate = rate;
    m.analog = analog;
    uint64_t g = std::gcd(uint64_t(rate), TICKS_PER_SECOND);
    m.num = rate / g;
    m.den = TICKS_PER_SECOND / g;
    using u128 = unsigned __int128;
    m.recip = uint64_t(((u128(1) << 64) + m.den - 1) / m.den);
    m.phase_mul = uint64_t(((u128(BLIP_PHASES) << 64) + m.den - 1) / m.den);
    m.kernel = kernel_for(rate);
    m.leak = std::exp(-2 * M_PI * MIX_DC_BLOCK_HZ / rate);
    // Steps at time 0 reach back the kernel's half-width: those samples are
    // integrated but not output.
    m.base = -m.kernel->half;
    m.pcm_written = m.base;
    m.delta_top = m.base;
    m.delta_off = DELTA_MARGIN;
    if (analog == ANALOG_MACHINE) {
        m.machine.speaker = speaker_for_rate(rate);
        m.machine.hold_base = m.base;
        m.machine.hold_done = m.base;
    }
}

void mixer_close(mixer& m) {
    if (m.machine.beeper) mixer_close(*m.machine.beeper);
    if (m.stream.resampler) soxr_delete(m.stream.resampler);
    m.stream.resampler = nullptr;
    m.stream.active = false;
}

// floor(time * num / den), and the remainder: exact for any time. The
// quotient from the rounded-up reciprocal is the true one or one more.
static int64_t sample_pos(const mixer& m, machine_time time, uint64_t& rem) {
    using u128 = unsigned __int128;
    u128 q = u128(time) * m.num;
    if (q >> 64) {
        rem = uint64_t(q % m.den);
        return int64_t(q / m.den);
    }
    uint64_t q64 = uint64_t(q);
    uint64_t i = uint64_t((u128(q64) * m.recip) >> 64);
    if (u128(i) * m.den > q64) i--;
    rem = q64 - i * m.den;
    return int64_t(i);
}

int64_t mixer_sample_index(const mixer& m, machine_time time) {
    uint64_t rem;
    return sample_pos(m, time, rem);
}

// The sample nearest to 'time' (board frames are placed on the output grid).
static int64_t nearest_index(const mixer& m, machine_time time) {
    uint64_t rem;
    int64_t i = sample_pos(m, time, rem);
    return 2 * rem >= m.den ? i + 1 : i;
}

// The differences from sample 'index' on, room for a kernel assured (and
// the few floats around it that an aligned step touches).
static float* delta_room(mixer& m, int64_t index) {
    size_t at = m.delta_off + size_t(index - m.base);
    const size_t row = size_t(m.kernel->row);
    if (m.deltas.size() < at + row) m.deltas.resize(2 * (at + row), 0.0f);
    return &m.deltas[at];
}

// Room for a step at sample 'i' (rare: 'deltas' grows by doubling).
[[gnu::noinline]] static void step_room(mixer& m, int64_t i) { delta_room(m, i - m.kernel->half); }

// floor(time * num / den) and the remainder for a product that overflows
// 64 bits (times past about 2^64 / num ticks): out of the steps' way.
[[gnu::noinline]] static int64_t wide_pos(uint64_t time, uint64_t num, uint64_t den, uint64_t& rem) {
    using u128 = unsigned __int128;
    u128 q = u128(time) * num;
    rem = uint64_t(q % den);
    return int64_t(q / den);
}

// Beeper edges and SSG changes in time order (beeper first at equal times),
// so that the sums do not depend on how the log was cut. The steps of a log
// come about a sample apart, and each must cost little more than its
// kernel: what they need is taken out of 'm' once, into locals.
// Inline in each caller: the line-level one, with the renderer's own mixer, keeps
// its addresses fixed.
[[gnu::always_inline]] static inline void render_steps(mixer& m, const sound_log& log) {
    using u128 = unsigned __int128;
    const uint64_t num = m.num, den = m.den, recip = m.recip, phase_mul = m.phase_mul;
    const int64_t base = m.base;
    const blip_kernel& kernel = *m.kernel;
    const int64_t first = base + kernel.half; // the earliest step index still open
    float* deltas;   // m.deltas.data()
    const int64_t off = int64_t(m.delta_off) - base; // sample 'i' is at deltas[i + off]
    int64_t room;    // the last step index with a kernel's room in 'deltas'
    uint64_t open;   // step indexes from 'first' on that need no check: up to 'room'
    auto sync = [&] {
        deltas = m.deltas.data();
        room = base + kernel.half + (int64_t(m.deltas.size()) - int64_t(m.delta_off) - kernel.row);
        open = room < first ? 0 : uint64_t(room - first) + 1;
    };
    sync();
    int64_t top = std::numeric_limits<int64_t>::min() / 2; // the highest step index written
    auto add = [&](machine_time time, float amp) __attribute__((always_inline)) {
        // floor(time * num / den) and the remainder, as sample_pos: the
        // quotient from the rounded-up reciprocal is the true one or one
        // more, and then the remainder comes out negative.
        uint64_t q, rem;
        int64_t i;
        if (__builtin_mul_overflow(time, num, &q)) [[unlikely]] {
            i = wide_pos(time, num, den, rem);
        } else {
            uint64_t d = uint64_t((u128(q) * recip) >> 64);
            rem = q - d * den;
            if (int64_t(rem) < 0) {
                d--;
                rem += den;
            }
            i = int64_t(d);
        }
        // The position within the sample in 1/BLIP_PHASES, as 8.64 fixed
        // point, kept to 8.24: bits 24-31 the phase, 0-23 the fraction.
        // Positions on a phase (all of them when the clock ratio allows) use
        // the row as it is; the rest interpolate between two rows.
        uint64_t pos = uint64_t((u128(rem) * phase_mul) >> 40);
        // Within 2^40 of a phase (either side) is on it: the rounded-up
        // multiplier errs by under 2^21, so below the phase the 24 bits are
        // all ones, above it all zeros. A position rounded up to the next
        // sample's phase 0 carries into bit 32.
        if ((pos & 0xFFFFFF) == 0xFFFFFF) [[unlikely]] {
            pos++;
            i += int64_t(pos >> 32);
            pos &= 0xFFFFFFFF;
        }
        int p = int(pos >> 24);
        uint32_t frac = uint32_t(pos) & 0xFFFFFF;
        // An event older than what is already out (the devices must not log
        // late) is moved to the earliest place it can still go; one past the
        // room makes room. One unsigned compare sees both.
        if (uint64_t(i - first) >= open) [[unlikely]] {
            if (i < first) { i = first; p = 0; frac = 0; }
            if (i > room) { step_room(m, i); sync(); }
        }
        top = std::max(top, i);
        blip_add(kernel, deltas + (i + off), p, frac, amp);
    };
    uint8_t beeper_level = m.beeper_level;
    auto beeper = [&](const beeper_edge& e) __attribute__((always_inline)) {
        uint8_t level = e.level ? 1 : 0;
        if (level != beeper_level) add(e.time, level ? MIX_BEEPER : -MIX_BEEPER);
        beeper_level = level;
    };
    uint8_t ssg_levels[3] = {m.ssg_levels[0], m.ssg_levels[1], m.ssg_levels[2]};
    auto ssg = [&](const ssg_change& c) __attribute__((always_inline)) {
        if (c.channel > 2) return;
        uint8_t level = c.level & 15;
        float amp = MIX_SSG_CHANNEL * (SSG_LEVEL_CURVE[level] - SSG_LEVEL_CURVE[ssg_levels[c.channel]]);
        if (amp != 0) add(c.time, amp);
        ssg_levels[c.channel] = level;
    };
    const beeper_edge *b = log.beeper.data(), *b_end = b + log.beeper.size();
    const ssg_change *s = log.ssg.data(), *s_end = s + log.ssg.size();
    while (b != b_end && s != s_end) {
        if (b->time <= s->time) beeper(*b++);
        else ssg(*s++);
    }
    for (; b != b_end; b++) beeper(*b);
    for (; s != s_end; s++) ssg(*s);
    m.beeper_level = beeper_level;
    std::copy(std::begin(ssg_levels), std::end(ssg_levels), m.ssg_levels);
    m.delta_top = std::max(m.delta_top, top - kernel.half + kernel.taps);
}

static float* pcm_at(mixer& m, int64_t index) {
    size_t at = (m.pcm_off + size_t(index - m.base)) * 2;
    if (m.pcm.size() < at + 2) m.pcm.resize(2 * (at + 2), 0.0f);
    return &m.pcm[at];
}

static void pcm_put(mixer& m, int64_t index, float left, float right) {
    if (index < m.base) return;
    float* p = pcm_at(m, index);
    p[0] = left;
    p[1] = right;
}

// Puts resampled output at the stream's position, the offset added back; at
// most up to 'limit' (exclusive).
static void stream_place(mixer& m, const float* out, size_t frames, int64_t limit) {
    mixer_pcm_stream& s = m.stream;
    int64_t to = std::min(s.out_index + int64_t(frames), std::max(limit, s.out_index));
    int64_t from = std::max(s.out_index, m.base); // output before 'base' is gone already
    if (from < to) {
        float* p = pcm_at(m, to - 1) - 2 * (to - 1 - from);
        const float* q = out + 2 * (from - s.out_index);
        const float l = s.offset[0], r = s.offset[1];
        for (int64_t k = 0; k < to - from; k++) {
            p[2 * k] = q[2 * k] + l;
            p[2 * k + 1] = q[2 * k + 1] + r;
        }
    }
    s.out_index = to;
    m.pcm_written = std::max(m.pcm_written, s.out_index);
}

// Runs 'frames' board frames (left/right floats, offset taken off) through
// the resampler; null input flushes it.
static void stream_resample(mixer& m, const float* in, size_t frames, int64_t limit) {
    mixer_pcm_stream& s = m.stream;
    double ratio = double(m.rate) * double(s.period) / double(TICKS_PER_SECOND);
    size_t out_cap = size_t(double(frames) * ratio) + 256;
    std::vector<float> out(out_cap * 2);
    for (;;) {
        size_t used = 0, made = 0;
        if (soxr_error_t err = soxr_process(s.resampler, in, frames, &used, out.data(), out_cap, &made))
            resampler_failed("soxr_process", err);
        stream_place(m, out.data(), made, limit);
        if (in) {
            in += used * 2;
            frames -= used;
            if (frames == 0 && made < out_cap) break;
        } else if (made == 0) {
            break;
        }
    }
}

static void stream_feed(mixer& m, const int16_t* frames, size_t count) {
    mixer_pcm_stream& s = m.stream;
    if (count == 0) return;
    s.next_time += count * s.period;
    m.pcm_held[0] = frames[2 * count - 2];
    m.pcm_held[1] = frames[2 * count - 1];
    if (!s.resampler) {
        // The board's rate is the output rate: the frames are the samples.
        int64_t to = s.out_index + int64_t(count);
        int64_t from = std::max(s.out_index, m.base); // output before 'base' is gone already
        if (from < to) {
            float* p = pcm_at(m, to - 1) - 2 * (to - 1 - from);
            const int16_t* q = frames + 2 * (from - s.out_index);
            int64_t k = 0, count = 2 * (to - from);
#ifdef __SSE2__
            for (; k + 8 <= count; k += 8) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + k));
                _mm_storeu_ps(p + k, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)));
                _mm_storeu_ps(p + k + 4, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16)));
            }
#endif
            for (; k < count; k++) p[k] = q[k];
        }
        s.out_index = to;
        m.pcm_written = s.out_index;
        return;
    }
    s.scratch.resize(count * 2);
    for (size_t k = 0; k < count * 2; k++) s.scratch[k] = frames[k] - s.offset[k & 1];
    stream_resample(m, s.scratch.data(), count, std::numeric_limits<int64_t>::max());
}

// Frames in which the DAC held its last value (the FIFO ran dry or the board
// stopped) are frames like any other.
static void stream_feed_held(mixer& m, uint64_t count) {
    int16_t held[2] = {int16_t(m.pcm_held[0]), int16_t(m.pcm_held[1])};
    std::vector<int16_t> run;
    while (count > 0) {
        size_t n = size_t(std::min<uint64_t>(count, 4096));
        run.resize(n * 2);
        for (size_t k = 0; k < n; k++) { run[2 * k] = held[0]; run[2 * k + 1] = held[1]; }
        stream_feed(m, run.data(), n);
        count -= n;
    }
}

static void stream_start(mixer& m, machine_time start, machine_time period) {
    mixer_pcm_stream& s = m.stream;
    s.active = true;
    s.period = period;
    s.next_time = start;
    s.out_index = std::max(nearest_index(m, start), m.pcm_written);
    for (int64_t i = std::max(m.pcm_written, m.base); i < s.out_index; i++) pcm_put(m, i, m.pcm_held[0], m.pcm_held[1]);
    m.pcm_written = s.out_index;
    s.offset[0] = m.pcm_held[0];
    s.offset[1] = m.pcm_held[1];
    if (period * m.num != m.den) {
        soxr_error_t err = nullptr;
        soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
        s.resampler = soxr_create(double(TICKS_PER_SECOND) / double(period), m.rate, 2, &err, nullptr, &q, nullptr);
        if (err || !s.resampler) resampler_failed("soxr_create", err ? err : "no resampler");
    }
}

// Ends the stream at 'end': the output stops at the sample nearest to it and
// the DAC's held level follows.
static void stream_end(mixer& m, machine_time end) {
    mixer_pcm_stream& s = m.stream;
    int64_t limit = nearest_index(m, end);
    if (s.resampler) {
        std::vector<float> tail(PCM_TAIL_FRAMES * 2);
        for (size_t k = 0; k < tail.size(); k++) tail[k] = m.pcm_held[k & 1] - s.offset[k & 1];
        stream_resample(m, tail.data(), PCM_TAIL_FRAMES, limit);
        stream_resample(m, nullptr, 0, limit);
        soxr_delete(s.resampler);
        s.resampler = nullptr;
    }
    for (int64_t i = std::max(s.out_index, m.base); i < limit; i++) pcm_put(m, i, m.pcm_held[0], m.pcm_held[1]);
    m.pcm_written = std::max(limit, m.base);
    s.active = false;
}

static void render_pcm(mixer& m, const std::vector<pcm_block>& blocks, machine_time until) {
    mixer_pcm_stream& s = m.stream;
    for (const pcm_block& b : blocks) {
        if (b.frames.size() < 2 || b.period == 0) continue;
        if (s.active && b.period != s.period) stream_end(m, b.start);
        if (!s.active) stream_start(m, b.start, b.period);
        // A block off the stream's frame grid is snapped onto it (less than
        // half a frame's shift), so the stream stays one run of frames.
        if (b.start > s.next_time) stream_feed_held(m, (b.start - s.next_time + s.period / 2) / s.period);
        stream_feed(m, b.frames.data(), b.frames.size() / 2);
    }
    if (s.active && until > s.next_time) stream_feed_held(m, (until - s.next_time + s.period - 1) / s.period);
}

typedef float v4 __attribute__((vector_size(16))); // GCC/Clang vector extensions
typedef int v4i __attribute__((vector_size(16)));

// Stereo samples as the output takes them: saturated (never wrapped) and
// rounded to nearest even with the 1.5 * 2^23 trick, then cut to 16 bits.
// Whole numbers (the board's own samples over a silent path) come out as
// they are. With SSE2 the saturation is maxps/minps (which keep a NaN as the
// comparisons do) and the cut a shift pair before the saturating pack, so
// that the result is the generic code's to the bit.
static inline v4i rounded(v4 v) {
    const v4 magic = {12582912.0f, 12582912.0f, 12582912.0f, 12582912.0f};
    const v4 lo = {-32768, -32768, -32768, -32768}, hi = {32767, 32767, 32767, 32767};
#ifdef __SSE2__
    v = _mm_min_ps(hi, _mm_max_ps(lo, v));
#else
    v = v < lo ? lo : v;
    v = v > hi ? hi : v;
#endif
    v = (v + magic) - magic;
    return __builtin_convertvector(v, v4i);
}

// Two stereo samples.
static inline void put_two(int16_t* o, v4 v) {
    v4i r = rounded(v);
#ifdef __SSE2__
    __m128i t = _mm_srai_epi32(_mm_slli_epi32(__m128i(r), 16), 16);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packs_epi32(t, t));
#else
    for (int c = 0; c < 4; c++) o[c] = int16_t(r[c]);
#endif
}

// Four stereo samples from 'p'.
static inline void put_four(int16_t* o, const float* p) {
    v4 a, b;
    __builtin_memcpy(&a, p, 16);
    __builtin_memcpy(&b, p + 4, 16);
#ifdef __SSE2__
    __m128i x = _mm_srai_epi32(_mm_slli_epi32(__m128i(rounded(a)), 16), 16);
    __m128i y = _mm_srai_epi32(_mm_slli_epi32(__m128i(rounded(b)), 16), 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packs_epi32(x, y));
#else
    put_two(o, a);
    put_two(o + 4, b);
#endif
}

static inline void put_one(int16_t* o, float left, float right) {
    o[0] = int16_t(int(std::nearbyint(std::clamp(left, -32768.0f, 32767.0f))));
    o[1] = int16_t(int(std::nearbyint(std::clamp(right, -32768.0f, 32767.0f))));
}

// The DC blocker's step: a leaky integrator of the differences, the one-pole
// high-pass y[n] = x[n] - x[n-1] + leak * y[n-1]. The decaying tail is cut to
// exact silence well below one unit, so that a silent path adds nothing at all
// to the board's samples, and past its last difference costs nothing.
static inline double integrate(double y, double leak, float d) {
    y = y * leak + d;
    return std::fabs(y) < 1e-9 ? 0 : y;
}

// Integrates and outputs the samples from 'base' to 'end'.
static void finalize(mixer& m, int64_t end, std::vector<int16_t>& out) {
    if (end <= m.base) return;
    size_t n = size_t(end - m.base);
    const float* d = delta_room(m, end) - n;
    float* p = pcm_at(m, end) - 2 * n;
    // Past the board's last frame its DAC holds its level.
    if (m.pcm_written < end) {
        size_t from = size_t(std::max(m.pcm_written, m.base) - m.base);
        const v4 held = {m.pcm_held[0], m.pcm_held[1], m.pcm_held[0], m.pcm_held[1]};
        for (; from + 2 <= n; from += 2) __builtin_memcpy(p + 2 * from, &held, 16);
        if (from < n) __builtin_memcpy(p + 2 * from, &held, 8);
    }
    // Differences are zero from 'live' on: once the integral there is zero
    // too, the beeper + SSG signal is silence up to 'end'.
    size_t live = m.delta_top > m.base ? std::min(n, size_t(m.delta_top - m.base)) : 0;
    size_t skip = m.base < 0 ? size_t(std::min<int64_t>(-m.base, int64_t(n))) : 0;
    const double leak = m.leak;
    double y = m.level;
    size_t k = 0;
    // Samples before 0 are integrated but not output.
    for (; k < skip; k++) y = integrate(y, leak, d[k]);
    size_t first = out.size();
    out.resize(first + (n - skip) * 2);
    int16_t* o = out.data() + first; // where sample 'skip' goes
    auto two = [&] {
        double y0 = integrate(y, leak, d[k]);
        y = integrate(y0, leak, d[k + 1]);
        typedef double v2d __attribute__((vector_size(16)));
        typedef float v2f __attribute__((vector_size(8)));
        v2f f = __builtin_convertvector((v2d{y0, y}), v2f);
        v4 v = __builtin_shufflevector(f, f, 0, 0, 1, 1), q;
        __builtin_memcpy(&q, p + 2 * k, 16);
        put_two(o + 2 * (k - skip), v + q);
    };
    for (size_t stop = std::min(n, live + 1); k + 2 <= stop; k += 2) two();
    for (; k + 2 <= n && y != 0; k += 2) two();
    if (k + 1 == n && (k < live || y != 0)) {
        y = integrate(y, leak, d[k]);
        put_one(o + 2 * (k - skip), float(y) + p[2 * k], float(y) + p[2 * k + 1]);
        k++;
    }
    // Silence on the line: the board's samples alone (0 + p is p).
    for (; k + 4 <= n; k += 4) put_four(o + 2 * (k - skip), p + 2 * k);
    for (; k + 2 <= n; k += 2) {
        v4 q;
        __builtin_memcpy(&q, p + 2 * k, 16);
        put_two(o + 2 * (k - skip), q);
    }
    if (k < n) put_one(o + 2 * (k - skip), p[2 * k], p[2 * k + 1]);
    m.level = y;
    // Consumed differences go back to zero; the buffers are moved down once
    // the consumed part is the larger.
    std::fill_n(m.deltas.begin() + long(m.delta_off), live, 0.0f);
    m.delta_off += n;
    m.pcm_off += n;
    m.base = end;
    size_t rest = m.delta_top > m.base ? size_t(m.delta_top - m.base) : 0;
    if (m.delta_off > rest + DELTA_MARGIN) {
        auto from = m.deltas.begin() + long(m.delta_off);
        std::copy(from, from + long(rest), m.deltas.begin() + DELTA_MARGIN);
        std::fill(m.deltas.begin() + long(DELTA_MARGIN + rest), from + long(rest), 0.0f);
        m.delta_off = DELTA_MARGIN;
    }
    size_t pcm_live = m.pcm_written > m.base ? size_t(m.pcm_written - m.base) : 0;
    if (m.pcm_off > pcm_live) {
        std::copy(m.pcm.begin() + 2 * long(m.pcm_off), m.pcm.begin() + 2 * long(m.pcm_off + pcm_live), m.pcm.begin());
        m.pcm_off = 0;
    }
}

// ---- The machine's analog stage -------------------------------------------------
//
// The board: each DAC value is held until the next, so a frame is a step of
// both channels at the frame's exact time (band-limited by the same kernel as
// the beeper's edges), integrated with the same DC blocker, into 'pcm' where
// the resampled frames go at line level. The beeper: a mixer of its own at
// line level (its edges, its DC blocker), whose samples then pass the speaker
// model; they are added to the rest. The SSG stays as it is.

constexpr size_t HOLD_MARGIN = 4; // floats before the first live pair: a step may start 2 early

// Room in 'hold' up to a step at sample 'i'; the hold's floats from sample 'i' on.
static float* hold_at(mixer& m, int64_t i) {
    mixer_machine& h = m.machine;
    size_t at = HOLD_MARGIN + 2 * size_t(i - h.hold_base);
    size_t need = at + 2 * size_t(m.kernel->half + 1) + size_t(blip_stereo_row(*m.kernel));
    if (h.hold.size() < need) h.hold.resize(2 * need, 0.0f);
    return &h.hold[at];
}

// The kernel's row at one position for pairs: each tap twice (left, right),
// interpolated between the two phases once, for both alignments (from
// float 0, or 2 floats in). A board's frames fall on a few positions only
// (one, at a rate that divides the output's), kept in a small table by the
// phase's low bits, so the steps add the row without the slope.
static const mixer_hold_row& row_at(mixer& m, uint32_t pos) {
    mixer_hold_row& r = m.machine.rows[(pos >> 24) % MIXER_HOLD_ROWS];
    if (r.pos == pos) return r;
    r.pos = pos;
    const blip_kernel& k = *m.kernel;
    const float* taps = blip_row(k, 0, int(pos >> 24)); // taps from float 0
    const float* slope = blip_slope(k, 0, int(pos >> 24));
    float frac = float(pos & 0xFFFFFF) * (1.0f / 16777216.0f);
    for (int shift = 0; shift < 2; shift++) {
        r.row[shift].assign(size_t(blip_stereo_row(k) / 4), blip_v4{0, 0, 0, 0});
        float* row = reinterpret_cast<float*>(r.row[shift].data());
        for (int j = 0; j < k.taps; j++)
            row[2 * shift + 2 * j] = row[2 * shift + 2 * j + 1] = taps[j] + frac * slope[j];
    }
    return r;
}

// Every frame of 'blocks' as a step of the DACs' values.
static void render_hold(mixer& m, const std::vector<pcm_block>& blocks) {
    typedef float v4 __attribute__((vector_size(16))); // GCC/Clang vector extensions
    using u128 = unsigned __int128;
    mixer_machine& h = m.machine;
    const int64_t first = m.base + m.kernel->half; // the earliest step index still open
    const int stereo_row = blip_stereo_row(*m.kernel);
    for (const pcm_block& b : blocks) {
        size_t frames = b.frames.size() / 2;
        if (frames == 0 || b.period == 0) continue;
        h.board_seen = true;
        // The first frame's position, then each next one a period later:
        // the period's own quotient and remainder added, with the carry.
        uint64_t rem, step_rem;
        int64_t i = sample_pos(m, b.start, rem);
        int64_t step_i = sample_pos(m, b.period, step_rem);
        uint64_t last_rem;
        // Room for the block (a late one is moved to the first open sample).
        hold_at(m, std::max(first, sample_pos(m, b.start + (frames - 1) * b.period, last_rem) + 1));
        float* base = h.hold.data() + HOLD_MARGIN - 2 * h.hold_base; // sample 'i' at base + 2 * i
        const int16_t* f = b.frames.data();
        for (size_t k = 0; k < frames; k++, f += 2) {
            float dl = float(f[0]) - h.dac[0], dr = float(f[1]) - h.dac[1];
            if (dl != 0 || dr != 0) {
                uint64_t pos = uint64_t((u128(rem) * m.phase_mul) >> 40); // 8.24 phases, as the steps'
                int64_t at = i;
                if ((pos & 0xFFFFFF) == 0xFFFFFF) {
                    pos++;
                    at += int64_t(pos >> 32);
                    pos &= 0xFFFFFFFF;
                }
                if (at < first) { at = first; pos = 0; } // never late: as the steps
                // As blip_add, on pairs, with the row interpolated once. A
                // pair starts on 8 bytes: aligned down, it is 0 or 2 floats early.
                uintptr_t start = reinterpret_cast<uintptr_t>(base + 2 * (at - m.kernel->half));
                v4* out = reinterpret_cast<v4*>(start & ~uintptr_t(15));
                const v4* row = row_at(m, uint32_t(pos)).row[(start >> 3) & 1].data();
                const v4 a = {dl, dr, dl, dr};
                for (int j = 0; j < stereo_row / 4; j++) out[j] += a * row[j];
                h.dac[0] = f[0];
                h.dac[1] = f[1];
            }
            rem += step_rem;
            i += step_i;
            if (rem >= m.den) {
                rem -= m.den;
                i++;
            }
        }
        h.hold_top = std::max(h.hold_top, i + m.kernel->half + 2);
    }
}

// Integrates the hold up to 'end' into 'pcm' and marks it written.
static void integrate_hold(mixer& m, int64_t end) {
    typedef double v2d __attribute__((vector_size(16)));
    mixer_machine& h = m.machine;
    if (!h.board_seen || end <= h.hold_done) return;
    int64_t from = std::max(h.hold_done, m.base);
    hold_at(m, end); // room up to 'end'
    float* d = hold_at(m, h.hold_done);
    v2d y = {h.hold_level[0], h.hold_level[1]};
    const v2d leak = {m.leak, m.leak};
    // Samples before 'base' (the first ones below 0) are integrated only.
    for (int64_t s = h.hold_done; s < from; s++, d += 2) {
        y = y * leak + v2d{d[0], d[1]};
        d[0] = d[1] = 0;
    }
    if (from < end) {
        float* p = pcm_at(m, end - 1) - 2 * (end - 1 - from);
        for (int64_t k = 0; k < end - from; k++, d += 2) {
            y = y * leak + v2d{d[0], d[1]};
            d[0] = d[1] = 0;
            p[2 * k] = float(y[0]);
            p[2 * k + 1] = float(y[1]);
        }
    }
    // The decaying tail is cut to exact silence well below one unit, as the
    // beeper's and the SSG's.
    for (int c = 0; c < 2; c++) h.hold_level[c] = std::fabs(y[c]) < 1e-9 ? 0 : y[c];
    h.hold_done = end;
    m.pcm_written = std::max(m.pcm_written, end);
    // The integrated part goes once it is the larger: what follows it up to
    // the last step's taps moves down.
    size_t used = 2 * size_t(h.hold_done - h.hold_base);
    if (used > h.hold.size() / 2) {
        size_t live = h.hold_top > h.hold_done ? 2 * size_t(h.hold_top - h.hold_done) + size_t(blip_stereo_row(*m.kernel)) : 0;
        auto from_it = h.hold.begin() + long(HOLD_MARGIN + used);
        live = std::min(live, size_t(h.hold.end() - from_it));
        std::copy(from_it, from_it + long(live), h.hold.begin() + HOLD_MARGIN);
        std::fill(h.hold.begin() + long(HOLD_MARGIN + live), from_it + long(live), 0.0f);
        h.hold_base = h.hold_done;
    }
}

// The two parts' samples added, as far as both have come.
static void combine(mixer& m, std::vector<int16_t>& out) {
    mixer_machine& h = m.machine;
    std::vector<int16_t>& a = h.main_out;
    if (!h.beeper) {
        out.insert(out.end(), a.begin(), a.end());
        h.emitted += int64_t(a.size() / 2);
        a.clear();
        return;
    }
    std::vector<int16_t>& b = h.beeper_out;
    size_t n = std::min(a.size(), b.size()) / 2;
    size_t first = out.size();
    out.resize(first + 2 * n);
    int16_t* o = out.data() + first;
    // The speaker's two sections with their state in registers.
    biquad hi = h.speaker.high, lo = h.speaker.low;
    for (size_t k = 0; k < n; k++) {
        double z = biquad_run(lo, biquad_run(hi, b[2 * k]));
#ifdef __SSE2__
        // Both channels at once: the pair widened to doubles, the speaker
        // added, saturated, rounded to nearest even (the default rounding of
        // the conversion) and packed back.
        int32_t pair;
        std::memcpy(&pair, &a[2 * k], 4);
        __m128i w = _mm_cvtsi32_si128(pair);
        w = _mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16);
        __m128d v = _mm_add_pd(_mm_cvtepi32_pd(w), _mm_set1_pd(z));
        v = _mm_min_pd(_mm_max_pd(v, _mm_set1_pd(-32768.0)), _mm_set1_pd(32767.0));
        __m128i r = _mm_cvtpd_epi32(v);
        pair = _mm_cvtsi128_si32(_mm_packs_epi32(r, r));
        std::memcpy(&o[2 * k], &pair, 4);
#else
        for (int c = 0; c < 2; c++)
            o[2 * k + c] = int16_t(std::lrint(std::clamp(double(a[2 * k + c]) + z, -32768.0, 32767.0)));
#endif
    }
    h.speaker.high = hi;
    h.speaker.low = lo;
    a.erase(a.begin(), a.begin() + long(2 * n));
    b.erase(b.begin(), b.begin() + long(2 * n));
    h.emitted += int64_t(n);
}

static void render_line(mixer& m, const sound_log& log, machine_time until, std::vector<int16_t>& out);
static void finish_any(mixer& m, machine_time end, std::vector<int16_t>& out);

static void render_machine(mixer& m, const sound_log& log, machine_time until, std::vector<int16_t>& out) {
    mixer_machine& h = m.machine;
    if (!h.beeper && !log.beeper.empty()) {
        // Once samples are out, its output starts where the run's is: before,
        // the beeper was silent (no edge, its integral 0). Its first edge
        // comes after them, the kernel's half-width on at least.
        h.beeper = std::make_unique<mixer>();
        mixer_open(*h.beeper, m.rate);
        mixer& b = *h.beeper;
        if (h.emitted > 0) b.base = b.pcm_written = b.delta_top = h.emitted;
    }
    if (h.beeper) {
        h.beeper_log.beeper = log.beeper;
        h.beeper_log.beeper_level = log.beeper_level;
        render_line(*h.beeper, h.beeper_log, until, h.beeper_out);
    }
    h.beeper_log.beeper.clear();
    // The rest: the SSG's steps as at line level, the board's hold.
    if (!m.started) {
        m.started = true;
        for (int c = 0; c < 3; c++) m.ssg_levels[c] = log.ssg_levels[c] & 15;
    }
    h.rest_log.ssg = log.ssg;
    render_steps(m, h.rest_log);
    render_hold(m, log.pcm);
    int64_t end = mixer_sample_index(m, until) - m.kernel->half;
    integrate_hold(m, end);
    finalize(m, end, h.main_out);
    combine(m, out);
}

static void finish_machine(mixer& m, machine_time end, std::vector<int16_t>& out) {
    mixer_machine& h = m.machine;
    if (h.beeper) finish_any(*h.beeper, end, h.beeper_out);
    uint64_t rem;
    int64_t last = sample_pos(m, end, rem);
    if (rem) last++;
    integrate_hold(m, last);
    finalize(m, last, h.main_out);
    combine(m, out);
}

static void render_any(mixer& m, const sound_log& log, machine_time until, std::vector<int16_t>& out) {
    if (m.analog == ANALOG_MACHINE) return render_machine(m, log, until, out);
    render_line(m, log, until, out);
}

// The samples made in 16 bits, handed out as floats (being replaced by
// floats all the way through).
static void as_floats(const std::vector<int16_t>& made, std::vector<float>& out) {
    out.insert(out.end(), made.begin(), made.end());
}

void mixer_render(mixer& m, const sound_log& log, machine_time until, std::vector<float>& out) {
    static std::vector<int16_t> made;
    made.clear();
    render_any(m, log, until, made);
    as_floats(made, out);
}

static void render_line(mixer& m, const sound_log& log, machine_time until, std::vector<int16_t>& out) {
    if (!m.started) {
        m.started = true;
        m.beeper_level = log.beeper_level ? 1 : 0;
        for (int c = 0; c < 3; c++) m.ssg_levels[c] = log.ssg_levels[c] & 15;
    }
    render_steps(m, log);
    render_pcm(m, log.pcm, until);
    int64_t end = mixer_sample_index(m, until) - m.kernel->half;
    if (m.stream.active) end = std::min(end, m.pcm_written);
    finalize(m, end, out);
}

static void finish_any(mixer& m, machine_time end, std::vector<int16_t>& out);

void mixer_finish(mixer& m, machine_time end, std::vector<float>& out) {
    static std::vector<int16_t> made;
    made.clear();
    finish_any(m, end, made);
    as_floats(made, out);
}

static void finish_any(mixer& m, machine_time end, std::vector<int16_t>& out) {
    if (m.analog == ANALOG_MACHINE) return finish_machine(m, end, out);
    if (m.stream.active) stream_end(m, end);
    uint64_t rem;
    int64_t last = sample_pos(m, end, rem);
    finalize(m, rem ? last + 1 : last, out);
}
