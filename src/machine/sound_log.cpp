// The sound log's drain: hands what the devices output before a time to the renderer.
#include "machine/sound_log.h"
#include <algorithm>

// Moves the leading run of 'from' with time < 'until' to 'to' (empty). When
// the whole of 'from' goes, as at every pump, the two trade buffers: nothing
// is copied, and each keeps a capacity that the next pump's entries fit.
template <class T>
static void move_before(std::vector<T>& from, machine_time until, std::vector<T>& to) {
    if (from.empty() || from.back().time < until) {
        from.swap(to);
        return;
    }
    auto end = std::find_if(from.begin(), from.end(), [&](const T& e) { return e.time >= until; });
    to.insert(to.end(), from.begin(), end);
    from.erase(from.begin(), end);
}

void sound_log::drain(machine_time until, sound_log& out) {
    out.beeper.clear();
    out.ssg.clear();
    out.pcm.clear();
    out.beeper_level = beeper_level;
    std::copy(std::begin(ssg_levels), std::end(ssg_levels), std::begin(out.ssg_levels));

    move_before(beeper, until, out.beeper);
    if (!out.beeper.empty()) beeper_level = out.beeper.back().level;
    move_before(ssg, until, out.ssg);
    for (const ssg_change& c : out.ssg)
        if (c.channel < 3) ssg_levels[c.channel] = c.level;

    // Whole blocks that start before 'until' move; one that runs past it is
    // split at its first frame at or after 'until'.
    size_t whole = 0;
    for (; whole < pcm.size(); whole++) {
        pcm_block& b = pcm[whole];
        if (b.start >= until) break;
        size_t frames = b.frames.size() / 2;
        size_t before = b.period ? (until - b.start + b.period - 1) / b.period : frames;
        if (before >= frames) {
            out.pcm.push_back(std::move(b));
            continue;
        }
        pcm_block head{b.start, b.period, {b.frames.begin(), b.frames.begin() + 2 * before}};
        b.frames.erase(b.frames.begin(), b.frames.begin() + 2 * before);
        b.start += before * b.period;
        out.pcm.push_back(std::move(head));
        break;
    }
    pcm.erase(pcm.begin(), pcm.begin() + whole);
}
