// The mixer: band-limited beeper and SSG steps, DC blocker, PC-9801-86 frames.
#include "sound/mixer.h"
#include <soxr.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

using u128 = unsigned __int128;

// Floats kept before a buffer's first live difference: an aligned step may
// start up to 3 before its first tap.
constexpr size_t STEP_MARGIN = 4;

// Held frames made at a time.
constexpr size_t CHUNK_FRAMES = 4096;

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

// Kernels take a while to build (about 2 ms): each rate's is built when a
// step first needs it, not at the open (many runs render no step: the -86
// board's, /i, the null sink's), and kept.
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

static const blip_kernel& kernel_of(mixer& m) {
    if (!m.kernel) m.kernel = kernel_for(m.rate);
    return *m.kernel;
}

// ---- Time to output position ----------------------------------------------------

// Where 'time' falls on the output: sample floor(time * num / den) and the
// remainder, exact for any time.
struct out_pos {
    int64_t index;
    uint64_t rem; // 0 <= rem < den
};

// The product past 64 bits (times past 2^64 / num ticks: months of output).
static out_pos wide_position(const mixer& m, machine_time time) {
    u128 q = u128(time) * m.num;
    return {int64_t(q / m.den), uint64_t(q % m.den)};
}

// The quotient from the rounded-up reciprocal is the true one or one more,
// and then the remainder comes out negative.
static inline out_pos position(const mixer& m, machine_time time) {
    if (time > m.narrow) return wide_position(m, time);
    uint64_t q = time * m.num;
    uint64_t i = uint64_t((u128(q) * m.recip) >> 64);
    uint64_t rem = q - i * m.den;
    if (int64_t(rem) < 0) {
        i--;
        rem += m.den;
    }
    return {int64_t(i), rem};
}

// The sample nearest to 'time' (board frames are placed on the output grid).
static int64_t nearest_index(const mixer& m, machine_time time) {
    out_pos p = position(m, time);
    return 2 * p.rem >= m.den ? p.index + 1 : p.index;
}

// The first sample at or after 'time'.
static int64_t ceil_index(const mixer& m, machine_time time) {
    out_pos p = position(m, time);
    return p.rem ? p.index + 1 : p.index;
}

// Where a step at 'time' goes: its sample, and the position within it in
// 1/BLIP_PHASES as 8.24 fixed point (bits 24-31 the phase, 0-23 the
// fraction towards the next). Positions on a phase (all of them when the
// clock ratio allows) use the kernel's row as it is; the rest interpolate.
struct step_pos {
    int64_t index;
    uint32_t pos;
};
static inline step_pos step_position(const mixer& m, machine_time time) {
    out_pos p = position(m, time);
    uint64_t pos = uint64_t((u128(p.rem) * m.phase_mul) >> 40);
    // Within 2^40 of a phase (either side) is on it: the rounded-up
    // multiplier errs by under 2^21, so below the phase the 24 bits are all
    // ones, above it all zeros. A position rounded up to the next sample's
    // phase 0 carries into bit 32.
    if ((pos & 0xFFFFFF) == 0xFFFFFF) pos++;
    return {p.index + int64_t(pos >> 32), uint32_t(pos)};
}

int64_t mixer_sample_index(const mixer& m, machine_time time) { return position(m, time).index; }

// ---- Steps and the DC blocker -----------------------------------------------------

// The floats of 's' from sample 'index' on, with room for 'count' of them.
static float* steps_at(mixer_steps& s, int64_t index, size_t count) {
    size_t at = s.off + size_t(index - s.base);
    if (s.d.size() < at + count) s.d.resize(2 * (at + count), 0.0f);
    return &s.d[at];
}

// A step of height 'amp' at 'time' into 's'. An event older than what is
// already out (the devices must not log late) goes to the earliest place it
// can still go.
static void add_step(mixer& m, mixer_steps& s, machine_time time, float amp) {
    step_pos at = step_position(m, time);
    if (at.index < m.base + m.half) at = {m.base + m.half, 0};
    float* d = steps_at(s, at.index - m.half, size_t(m.row)) + m.half;
    blip_add(kernel_of(m), d, int(at.pos >> 24), at.pos & 0xFFFFFF, amp);
    s.top = std::max(s.top, at.index - m.half + m.taps);
}

// The samples of 's' up to 'to' are consumed: back to zero, and the buffer
// moved down once the consumed part is the larger.
static void steps_consume(mixer_steps& s, int64_t to) {
    if (to <= s.base) return;
    if (s.top > s.base) std::fill_n(s.d.begin() + long(s.off), size_t(std::min(s.top, to) - s.base), 0.0f);
    if (s.top <= to) {
        s.off = STEP_MARGIN; // nothing live: all zeros
    } else {
        s.off += size_t(to - s.base);
        size_t rest = size_t(s.top - to);
        if (s.off > rest + STEP_MARGIN) {
            auto from = s.d.begin() + long(s.off);
            std::copy(from, from + long(rest), s.d.begin() + STEP_MARGIN);
            std::fill(s.d.begin() + long(STEP_MARGIN + rest), from + long(rest), 0.0f);
            s.off = STEP_MARGIN;
        }
    }
    s.base = to;
}

// The DC blocker's step: a leaky integrator of the differences, the one-pole
// high-pass y[n] = x[n] - x[n-1] + leak * y[n-1]. The decaying tail is cut to
// exact silence well below one unit, so that a silent path adds nothing at all
// to the board's samples, and past its last difference costs nothing.
static inline double dc_block(double y, double leak, float d) {
    y = y * leak + d;
    return std::fabs(y) < 1e-9 ? 0 : y;
}

// ---- The held level's fade ---------------------------------------------------------
//
// The board's output is AC-coupled: a level its DAC holds once frames stop
// coming (the FIFO ran dry, STOP, the next file) decays on the line instead
// of staying. The held frames after the last real one carry that level
// faded by a raised cosine, smooth and exactly zero after a few
// milliseconds; real frames are never touched. The fade counts frames, not
// renders, so the log's pieces do not change it.

// The gain of held frame 'k' (1 the first after the last frame) of a fade
// over 'len': a raised cosine, exactly 0 from 'len' on.
static double fade_gain(int k, int len) {
    return k >= len ? 0.0 : 0.5 + 0.5 * std::cos(M_PI * k / len);
}

// Frames (or samples) the fade takes at 'period' ticks each.
static int fade_frames(machine_time period) {
    return std::max(1, int(std::lround(MIX_REST_FADE_SECONDS * double(TICKS_PER_SECOND) / double(period))));
}

// The held level now, in 'out' (left, right).
static void held_value(const mixer_held& h, float* out) {
    double g = fade_gain(h.frames, h.fade);
    out[0] = float(h.last[0] * g);
    out[1] = float(h.last[1] * g);
}

// The next held frame's.
static void next_held(mixer_held& h, float* out) {
    if (h.frames < h.fade) h.frames++;
    held_value(h, out);
}

static bool held_at_rest(const mixer_held& h) {
    return h.frames >= h.fade || (h.last[0] == 0 && h.last[1] == 0);
}

// ---- The board at line level ---------------------------------------------------

static float* pcm_at(mixer& m, int64_t index) {
    size_t at = (m.pcm_off + size_t(index - m.base)) * 2;
    if (m.pcm.size() < at + 2) m.pcm.resize(2 * (at + 2), 0.0f);
    return &m.pcm[at];
}

// The board's output from the stream's position up to 'to', as the level
// it rests at.
static void pcm_fill(mixer& m, int64_t to) {
    for (int64_t i = std::max(m.stream.out_index, m.base); i < to; i++) {
        float* p = pcm_at(m, i);
        p[0] = m.pcm_rest[0];
        p[1] = m.pcm_rest[1];
    }
}

// Puts 'frames' output samples at the stream's position, the offset added
// back; at most up to 'limit' (exclusive).
static void stream_place(mixer& m, const float* out, size_t frames, int64_t limit, const float* offset) {
    mixer_pcm_stream& s = m.stream;
    int64_t to = std::min(s.out_index + int64_t(frames), std::max(limit, s.out_index));
    int64_t from = std::max(s.out_index, m.base); // output before 'base' is gone already
    if (from < to) {
        float* p = pcm_at(m, to - 1) - 2 * (to - 1 - from);
        const float* q = out + 2 * (from - s.out_index);
        const float l = offset[0], r = offset[1];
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
    s.made.resize(out_cap * 2);
    for (;;) {
        size_t used = 0, made = 0;
        if (soxr_error_t err = soxr_process(s.resampler, in, frames, &used, s.made.data(), out_cap, &made))
            resampler_failed("soxr_process", err);
        stream_place(m, s.made.data(), made, limit, s.offset);
        if (in) {
            in += used * 2;
            frames -= used;
            if (frames == 0 && made < out_cap) break;
        } else if (made == 0) {
            break;
        }
    }
}

// 'count' board frames (left/right, int16_t or float) to the output:
// copied when the board's rate is the output rate, else resampled.
template <typename T> static void stream_put(mixer& m, const T* frames, size_t count) {
    mixer_pcm_stream& s = m.stream;
    s.next_time += count * s.period;
    if (!s.resampler) {
        int64_t to = s.out_index + int64_t(count);
        int64_t from = std::max(s.out_index, m.base); // output before 'base' is gone already
        if (from < to) {
            float* p = pcm_at(m, to - 1) - 2 * (to - 1 - from);
            const T* q = frames + 2 * (from - s.out_index);
            for (size_t k = 0; k < size_t(2 * (to - from)); k++) p[k] = q[k];
        }
        s.out_index = to;
        m.pcm_written = std::max(m.pcm_written, to);
        return;
    }
    s.scratch.resize(count * 2);
    for (size_t k = 0; k < count; k++) {
        s.scratch[2 * k] = frames[2 * k] - s.offset[0];
        s.scratch[2 * k + 1] = frames[2 * k + 1] - s.offset[1];
    }
    stream_resample(m, s.scratch.data(), count, std::numeric_limits<int64_t>::max());
}

static void stream_feed(mixer& m, const int16_t* frames, size_t count) {
    mixer_pcm_stream& s = m.stream;
    if (count == 0) return;
    s.held.last[0] = frames[2 * count - 2];
    s.held.last[1] = frames[2 * count - 1];
    s.held.frames = 0;
    stream_put(m, frames, count);
}

// Frames in which the DAC held its last value (the FIFO ran dry or the board
// stopped): its level fading.
static void stream_feed_held(mixer& m, uint64_t count) {
    mixer_pcm_stream& s = m.stream;
    while (count > 0) {
        size_t n = size_t(std::min<uint64_t>(count, CHUNK_FRAMES));
        s.held_frames.resize(n * 2);
        for (size_t k = 0; k < n; k++) next_held(s.held, &s.held_frames[2 * k]);
        stream_put(m, s.held_frames.data(), n);
        count -= n;
    }
}

// Held frames up to the first frame at or after 'time'.
static void stream_hold_until(mixer& m, machine_time time) {
    mixer_pcm_stream& s = m.stream;
    if (time > s.next_time) stream_feed_held(m, (time - s.next_time + s.period - 1) / s.period);
}

static void stream_start(mixer& m, machine_time start, machine_time period) {
    mixer_pcm_stream& s = m.stream;
    s.active = true;
    s.period = period;
    s.next_time = start;
    s.out_index = std::max(nearest_index(m, start), m.pcm_written);
    pcm_fill(m, s.out_index);
    m.pcm_written = s.out_index;
    s.offset[0] = s.held.last[0] = m.pcm_rest[0];
    s.offset[1] = s.held.last[1] = m.pcm_rest[1];
    s.held.fade = fade_frames(period);
    s.held.frames = s.held.fade;
    if (period * m.num != m.den) {
        soxr_error_t err = nullptr;
        soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
        double board_rate = double(TICKS_PER_SECOND) / double(period);
        s.resampler = soxr_create(board_rate, m.rate, 2, &err, nullptr, &q, nullptr);
        if (err || !s.resampler) resampler_failed("soxr_create", err ? err : "no resampler");
        // The filter's impulse response lasts about 100 samples of the lower
        // of the two rates after a frame (measured, soxr HQ), and as long
        // before it.
        s.reach = int64_t(std::ceil(128 * std::max(1.0, m.rate / board_rate)));
    }
}

// Ends the stream at 'end' ('limit' the last output sample it may write,
// exclusive): the held level's frames up to 'end', then enough of them for
// the resampler's filter to reach past the last, and the resampler flushed.
static void stream_end(mixer& m, machine_time end, int64_t limit) {
    mixer_pcm_stream& s = m.stream;
    stream_hold_until(m, end);
    if (s.resampler) {
        double ratio = double(m.rate) * double(s.period) / double(TICKS_PER_SECOND);
        stream_feed_held(m, uint64_t(std::ceil(double(s.reach) / ratio)) + 1);
        stream_resample(m, nullptr, 0, limit);
        soxr_delete(s.resampler);
        s.resampler = nullptr;
    }
    held_value(s.held, m.pcm_rest);
    int64_t to = limit == std::numeric_limits<int64_t>::max() ? s.out_index : limit;
    pcm_fill(m, to);
    m.pcm_written = std::max(to, m.base);
    s.out_index = m.pcm_written;
    s.active = false;
}

static void render_pcm(mixer& m, const std::vector<pcm_block>& blocks, machine_time until) {
    mixer_pcm_stream& s = m.stream;
    for (const pcm_block& b : blocks) {
        if (b.frames.size() < 2 || b.period == 0) continue;
        if (s.active && b.period != s.period) stream_end(m, b.start, nearest_index(m, b.start));
        if (!s.active) stream_start(m, b.start, b.period);
        // A block off the stream's frame grid is snapped onto it (less than
        // half a frame's shift), so the stream stays one run of frames.
        if (b.start > s.next_time) stream_feed_held(m, (b.start - s.next_time + s.period / 2) / s.period);
        stream_feed(m, b.frames.data(), b.frames.size() / 2);
    }
    if (s.active) stream_hold_until(m, until);
}

// ---- Output ------------------------------------------------------------------------

// Integrates the line's steps and outputs the samples from 'base' to 'end',
// the board's added.
static void finalize(mixer& m, int64_t end, std::vector<float>& out) {
    if (end <= m.base) return;
    size_t n = size_t(end - m.base);
    const float* d = steps_at(m.line, m.base, n);
    float* p = pcm_at(m, end - 1) - 2 * (n - 1);
    // Past the board's last sample it rests at its last level.
    for (size_t i = size_t(std::max(m.pcm_written, m.base) - m.base); i < n; i++) {
        p[2 * i] = m.pcm_rest[0];
        p[2 * i + 1] = m.pcm_rest[1];
    }
    // Differences are zero from 'live' on: once the integral there is zero
    // too, the line is silence up to 'end' and the board's samples go alone.
    size_t live = m.line.top > m.base ? std::min(n, size_t(m.line.top - m.base)) : 0;
    size_t skip = m.base < 0 ? size_t(std::min<int64_t>(-m.base, int64_t(n))) : 0;
    const double leak = m.leak;
    double y = m.level;
    // Samples before 0 are integrated but not output.
    for (size_t k = 0; k < skip; k++) y = dc_block(y, leak, d[k]);
    const float* dk = d + skip;
    const float* pk = p + 2 * skip;
    const size_t count = n - skip, busy = live > skip ? live - skip : 0;
    size_t first = out.size();
    out.resize(first + count * 2);
    float* o = out.data() + first;
    size_t k = 0;
    auto line = [&] {
        y = dc_block(y, leak, dk[k]);
        float v = float(y);
        o[2 * k] = v + pk[2 * k];
        o[2 * k + 1] = v + pk[2 * k + 1];
    };
    for (; k < busy; k++) line();
    for (; k < count && y != 0; k++) line();
    std::copy(pk + 2 * k, pk + 2 * count, o + 2 * k);
    m.level = y;
    steps_consume(m.line, end);
    m.pcm_off += n;
    m.base = end;
    size_t pcm_live = m.pcm_written > m.base ? size_t(m.pcm_written - m.base) : 0;
    if (m.pcm_off > pcm_live) {
        std::copy(m.pcm.begin() + 2 * long(m.pcm_off), m.pcm.begin() + 2 * long(m.pcm_off + pcm_live), m.pcm.begin());
        m.pcm_off = 0;
    }
}

// Beeper edges and SSG changes in time order (beeper first at equal times),
// so that the sums do not depend on how the log was cut. They come about a
// sample apart: room for the last (the latest) is made once, and each step
// costs little more than its kernel.
template <size_t VECTORS>
static void render_steps_of(mixer& m, const sound_log& log) {
    machine_time last = 0;
    if (!log.beeper.empty()) last = log.beeper.back().time;
    if (!log.ssg.empty()) last = std::max(last, log.ssg.back().time);
    // An event older than what is already out (the devices must not log
    // late) goes to the earliest place it can still go, as add_step.
    const int64_t first = m.base + m.half;
    const int64_t top = std::max(step_position(m, last).index, first);
    steps_at(m.line, top - m.half, size_t(m.row));
    float* d = steps_at(m.line, m.base, 0) - m.base; // sample 'i' at d + i
    const blip_kernel& kernel = kernel_of(m);
    auto add = [&](machine_time time, float amp) {
        step_pos at = step_position(m, time);
        if (at.index < first) at = {first, 0};
        blip_add<VECTORS>(kernel, d + at.index, int(at.pos >> 24), at.pos & 0xFFFFFF, amp);
    };
    uint8_t beeper_level = m.beeper_level;
    auto beeper = [&](const beeper_edge& e) {
        uint8_t level = e.level ? 1 : 0;
        if (level != beeper_level) add(e.time, level ? MIX_BEEPER : -MIX_BEEPER);
        beeper_level = level;
    };
    uint8_t ssg_levels[3] = {m.ssg_levels[0], m.ssg_levels[1], m.ssg_levels[2]};
    auto ssg = [&](const ssg_change& c) {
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
    m.line.top = std::max(m.line.top, top - m.half + m.taps);
}

// The kernels of 44.1 kHz and below are 9 vectors a row: known to the
// compiler, a step is its adds written out, without the loop's overhead
// (without it, /beep to a 44.1 kHz file costs 5.2% more, /psg 1%).
static void render_steps(mixer& m, const sound_log& log) {
    if (log.beeper.empty() && log.ssg.empty()) return;
    if (kernel_of(m).vectors == 9) render_steps_of<9>(m, log);
    else render_steps_of<0>(m, log);
}

static void start_levels(mixer& m, const sound_log& log) {
    if (m.started) return;
    m.started = true;
    m.beeper_level = log.beeper_level ? 1 : 0;
    for (int c = 0; c < 3; c++) m.ssg_levels[c] = log.ssg_levels[c] & 15;
}

static void render_line(mixer& m, const sound_log& log, machine_time until, std::vector<float>& out) {
    start_levels(m, log);
    render_steps(m, log);
    render_pcm(m, log.pcm, until);
    int64_t end = mixer_sample_index(m, until) - m.half;
    if (m.stream.active) end = std::min(end, m.pcm_written);
    finalize(m, end, out);
}

// ---- The machine's analog stage -------------------------------------------------
//
// The board: each DAC value is held until the next, so a frame is a step of
// both channels at the frame's exact time (band-limited by the same kernel as
// the beeper's edges), integrated with the same DC blocker, into 'pcm' where
// the resampled frames go at line level. The beeper: a mixer of its own at
// line level (its edges, its DC blocker), whose samples then pass the speaker
// model; they are added to the rest. The SSG stays as it is.

// The DACs take the values 'l', 'r' at 'time'.
static void hold_frame(mixer& m, machine_time time, float l, float r) {
    mixer_machine& h = m.machine;
    if (l != h.dac[0]) add_step(m, h.hold[0], time, l - h.dac[0]);
    if (r != h.dac[1]) add_step(m, h.hold[1], time, r - h.dac[1]);
    h.dac[0] = l;
    h.dac[1] = r;
}

// The held level's frames before 'time', as far as its fade goes.
static void hold_fade_until(mixer& m, machine_time time) {
    mixer_machine& h = m.machine;
    while (h.board_seen && !held_at_rest(h.held) && h.next_time < time) {
        float v[2];
        next_held(h.held, v);
        hold_frame(m, h.next_time, v[0], v[1]);
        h.next_time += h.period;
    }
}

// Every frame of 'blocks' as a step of the DACs' values.
static void render_hold(mixer& m, const std::vector<pcm_block>& blocks, machine_time until) {
    mixer_machine& h = m.machine;
    for (const pcm_block& b : blocks) {
        size_t frames = b.frames.size() / 2;
        if (frames == 0 || b.period == 0) continue;
        hold_fade_until(m, b.start);
        h.board_seen = true;
        const int16_t* f = b.frames.data();
        for (size_t k = 0; k < frames; k++, f += 2) hold_frame(m, b.start + k * b.period, f[0], f[1]);
        h.period = b.period;
        h.next_time = b.start + frames * b.period;
        h.held = {{float(f[-2]), float(f[-1])}, 0, fade_frames(b.period)};
    }
    hold_fade_until(m, until);
}

// Integrates the hold up to 'end' into 'pcm' and marks it written.
static void integrate_hold(mixer& m, int64_t end) {
    mixer_machine& h = m.machine;
    if (!h.board_seen || end <= m.base) return;
    size_t n = size_t(end - m.base);
    float* p = pcm_at(m, end - 1) - 2 * (n - 1);
    for (int c = 0; c < 2; c++) {
        const float* d = steps_at(h.hold[c], m.base, n);
        double y = h.hold_level[c];
        for (size_t k = 0; k < n; k++) {
            y = dc_block(y, m.leak, d[k]);
            p[2 * k + size_t(c)] = float(y);
        }
        h.hold_level[c] = y;
        steps_consume(h.hold[c], end);
    }
    m.pcm_written = std::max(m.pcm_written, end);
}

// The two parts' samples added, as far as both have come.
static void combine(mixer& m, std::vector<float>& out) {
    mixer_machine& h = m.machine;
    std::vector<float>& a = h.main_out;
    std::vector<float>& b = h.beeper_out;
    size_t n = h.beeper ? std::min(a.size(), b.size()) / 2 : a.size() / 2;
    size_t first = out.size();
    out.resize(first + 2 * n);
    float* o = out.data() + first;
    for (size_t k = 0; k < n; k++) {
        double z = h.beeper ? speaker_run(h.speaker, b[2 * k]) : 0.0;
        o[2 * k] = float(a[2 * k] + z);
        o[2 * k + 1] = float(a[2 * k + 1] + z);
    }
    a.erase(a.begin(), a.begin() + long(2 * n));
    if (h.beeper) b.erase(b.begin(), b.begin() + long(2 * n));
    h.emitted += int64_t(n);
}

// Both parts up to sample 'end'.
static void machine_output(mixer& m, int64_t end, std::vector<float>& out) {
    mixer_machine& h = m.machine;
    integrate_hold(m, end);
    finalize(m, end, h.main_out);
    if (h.beeper) finalize(*h.beeper, end, h.beeper_out);
    combine(m, out);
}

static void render_machine(mixer& m, const sound_log& log, machine_time until, std::vector<float>& out) {
    mixer_machine& h = m.machine;
    if (!h.beeper && !log.beeper.empty()) {
        // Once samples are out, its output starts where the run's is: before,
        // the beeper was silent (no edge, its integral 0). Its first edge
        // comes after them, a kernel's half-width on at least.
        h.beeper = std::make_unique<mixer>();
        mixer_open(*h.beeper, m.rate);
        mixer& b = *h.beeper;
        if (h.emitted > 0) b.base = b.pcm_written = b.line.base = b.line.top = h.emitted;
    }
    if (h.beeper) {
        h.beeper_log.beeper = log.beeper;
        h.beeper_log.beeper_level = log.beeper_level;
        render_line(*h.beeper, h.beeper_log, until, h.beeper_out);
    }
    h.beeper_log.beeper.clear();
    // The rest: the SSG's steps as at line level, the board's hold.
    start_levels(m, log);
    h.rest_log.ssg = log.ssg;
    render_steps(m, h.rest_log);
    render_hold(m, log.pcm, until);
    machine_output(m, mixer_sample_index(m, until) - m.half, out);
}

void mixer_render(mixer& m, const sound_log& log, machine_time until, std::vector<float>& out) {
    if (m.analog == ANALOG_MACHINE) return render_machine(m, log, until, out);
    render_line(m, log, until, out);
}

// ---- The end ---------------------------------------------------------------------

void mixer_finish(mixer& m, machine_time end, std::vector<float>& out) {
    // The board's held level fades (the rest of its fade rendered), every
    // step's kernel is rendered in full, and the resampler's tail.
    int64_t last = ceil_index(m, end);
    bool rest = true;
    if (m.analog == ANALOG_MACHINE) {
        mixer_machine& h = m.machine;
        rest = held_at_rest(h.held);
        hold_fade_until(m, std::numeric_limits<machine_time>::max());
        last = std::max({last, m.line.top, h.hold[0].top, h.hold[1].top});
        if (h.beeper) last = std::max(last, h.beeper->line.top);
    } else {
        mixer_pcm_stream& s = m.stream;
        if (s.active) {
            stream_hold_until(m, end);
            rest = held_at_rest(s.held);
            if (!rest) stream_feed_held(m, uint64_t(s.held.fade - s.held.frames));
            bool tail = !rest || s.resampler;
            stream_end(m, s.next_time, std::numeric_limits<int64_t>::max());
            if (tail) last = std::max(last, m.pcm_written);
        }
        last = std::max(last, m.line.top);
    }
    auto output = [&](int64_t to) {
        if (m.analog == ANALOG_MACHINE) machine_output(m, to, out);
        else finalize(m, to, out);
    };
    output(last);
    // What is left on the line fades, then silence.
    const mixer_machine& h = m.machine;
    rest = rest && m.level == 0 && h.hold_level[0] == 0 && h.hold_level[1] == 0;
    if (h.beeper) {
        const biquad &hi = h.speaker.high, &lo = h.speaker.low;
        rest = rest && h.beeper->level == 0 && hi.s1 == 0 && hi.s2 == 0 && lo.s1 == 0 && lo.s2 == 0;
    }
    if (rest) return;
    size_t at = out.size();
    int fade = std::max(1, int(std::lround(MIX_REST_FADE_SECONDS * m.rate)));
    int64_t silence = std::max<int64_t>(1, std::lround(MIX_REST_SILENCE_SECONDS * m.rate));
    output(m.base + fade + silence);
    for (size_t k = 0; at + 2 * k < out.size(); k++) {
        double g = fade_gain(int(k) + 1, fade);
        out[at + 2 * k] = float(out[at + 2 * k] * g);
        out[at + 2 * k + 1] = float(out[at + 2 * k + 1] * g);
    }
}

// ---- Set-up ------------------------------------------------------------------------

void mixer_open(mixer& m, int rate, analog_stage analog) {
    mixer_close(m);
    m = mixer{};
    m.rate = rate;
    m.analog = analog;
    uint64_t g = std::gcd(uint64_t(rate), TICKS_PER_SECOND);
    m.num = rate / g;
    m.den = TICKS_PER_SECOND / g;
    m.narrow = std::numeric_limits<uint64_t>::max() / m.num;
    m.recip = uint64_t(((u128(1) << 64) + m.den - 1) / m.den);
    m.phase_mul = uint64_t(((u128(BLIP_PHASES) << 64) + m.den - 1) / m.den);
    blip_kernel size;
    blip_size_kernel(size, rate);
    m.half = size.half;
    m.taps = size.taps;
    m.row = size.row;
    m.leak = std::exp(-2 * M_PI * MIX_DC_BLOCK_HZ / rate);
    // Steps at time 0 reach back 'half' samples: those samples are
    // integrated but not output.
    m.base = -m.half;
    m.pcm_written = m.base;
    for (mixer_steps* s : {&m.line, &m.machine.hold[0], &m.machine.hold[1]}) {
        s->base = s->top = m.base;
        s->off = STEP_MARGIN;
    }
    if (analog == ANALOG_MACHINE) m.machine.speaker = speaker_for_rate(rate);
}

void mixer_close(mixer& m) {
    if (m.machine.beeper) mixer_close(*m.machine.beeper);
    if (m.stream.resampler) soxr_delete(m.stream.resampler);
    m.stream.resampler = nullptr;
    m.stream.active = false;
}
