// The sounding devices' side of the sound log: appends, and the cap without a pump.
#pragma once
#include <cstdint>
#include <cstddef>
#include <vector>
#include "machine/machine.h"
#include "machine/sound_log.h"

extern sound_log sound_out;
extern bool sound_capped; // no pump drains the log: keep only the newest entries

void sound_reset(); // an empty log, the beeper low, the SSG levels 0
void sound_beeper_edge_capped(machine_time t, uint8_t level); // the log is at its cap
// The log's vector is full: it grows.
void sound_beeper_edge_grow(machine_time t, uint8_t level);
inline void sound_beeper_edge(machine_time t, uint8_t level) {
    if (sound_capped && sound_out.beeper.size() >= SOUND_LOG_CAP) return sound_beeper_edge_capped(t, level);
    if (sound_out.beeper.size() == sound_out.beeper.capacity()) return sound_beeper_edge_grow(t, level);
    sound_out.beeper.push_back({t, level});
}
// Two edges in time order, with one test of the room for both (the edges
// one at a time when there is not). The compiler is told that there is room
// for both: without that /beep costs 3% more instructions, which would take
// it more than 5% past its bound (bench/callgrind_figures.sh).
void sound_beeper_edges_apart(machine_time t1, uint8_t level1, machine_time t2, uint8_t level2);
inline void sound_beeper_edges(machine_time t1, uint8_t level1, machine_time t2, uint8_t level2) {
    std::vector<beeper_edge>& log = sound_out.beeper;
    if ((sound_capped && log.size() > SOUND_LOG_CAP - 2) || (log.data() + log.capacity()) - (log.data() + log.size()) < 2)
        return sound_beeper_edges_apart(t1, level1, t2, level2);
    if (log.size() == log.capacity()) __builtin_unreachable();
    log.push_back({t1, level1});
    if (log.size() == log.capacity()) __builtin_unreachable();
    log.push_back({t2, level2});
}
void sound_ssg_change(machine_time t, uint8_t channel, uint8_t level);
// Out of line, and its inline twin below flattened: without the two the -86
// path costs 6% more instructions (bench/callgrind_figures.sh).
[[gnu::noinline]] void sound_pcm_frame(machine_time t, machine_time period, int16_t left, int16_t right);

// The same, inline for the usual case: the frame continues the last block
// and the cap is not reached.
extern size_t sound_pcm_samples;    // samples in sound_out.pcm, as last counted
// When the last block's next frame falls. A drain keeps it (a block it splits
// keeps its end) or leaves no block at all.
extern machine_time sound_pcm_next;
[[gnu::flatten]] inline void sound_pcm_frame_inline(machine_time t, machine_time period, int16_t left, int16_t right) {
    std::vector<pcm_block>& blocks = sound_out.pcm;
    // The room as the distance between two pointers: one subtraction, where
    // capacity() - size() is two, each divided by the sample's size.
    auto room = [](const std::vector<int16_t>& f) { return (f.data() + f.capacity()) - (f.data() + f.size()); };
    if (t == sound_pcm_next && !blocks.empty() && blocks.back().period == period && room(blocks.back().frames) >= 2 &&
        !(sound_capped && sound_pcm_samples >= SOUND_LOG_CAP)) {
        std::vector<int16_t>& frames = blocks.back().frames;
        // There is room: the appends below never reallocate (sound_pcm_frame
        // grows the block).
        frames.push_back(left);
        frames.push_back(right);
        sound_pcm_samples += 2;
        sound_pcm_next = t + period;
        return;
    }
    sound_pcm_frame(t, period, left, right);
}
