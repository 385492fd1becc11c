// The sounding devices' side of the sound log.
#include "machine/sound.h"
#include "machine/machine.h"

sound_log sound_out;
bool sound_capped = true;
size_t sound_pcm_samples;
machine_time sound_pcm_next = ~machine_time(0);

void sound_reset() {
    sound_out = sound_log{};
    sound_pcm_samples = 0;
    sound_pcm_next = ~machine_time(0);
}

void sound_beeper_edge_capped(machine_time t, uint8_t level) {
    sound_out.beeper_level = sound_out.beeper.back().level;
    sound_out.beeper.clear();
    sound_out.beeper.push_back({t, level});
}

void sound_beeper_edge_grow(machine_time t, uint8_t level) { sound_out.beeper.push_back({t, level}); }

void sound_beeper_edges_apart(machine_time t1, uint8_t level1, machine_time t2, uint8_t level2) {
    sound_beeper_edge(t1, level1);
    sound_beeper_edge(t2, level2);
}

void sound_ssg_change(machine_time t, uint8_t channel, uint8_t level) {
    if (sound_capped && sound_out.ssg.size() >= SOUND_LOG_CAP) {
        for (const ssg_change& c : sound_out.ssg) sound_out.ssg_levels[c.channel] = c.level;
        sound_out.ssg.clear();
    }
    sound_out.ssg.push_back({t, channel, level});
}

// A new block starts with room for a few pump periods of frames at the
// board's fastest rate, so that appending seldom reallocates.
constexpr size_t PCM_BLOCK_RESERVE = 1024;

void sound_pcm_frame(machine_time t, machine_time period, int16_t left, int16_t right) {
    std::vector<pcm_block>& blocks = sound_out.pcm;
    if (sound_capped && sound_pcm_samples >= SOUND_LOG_CAP) {
        blocks.clear();
        sound_pcm_samples = 0;
    }
    if (blocks.empty() || blocks.back().period != period ||
        blocks.back().start + machine_time(blocks.back().frames.size() / 2) * period != t) {
        // A log drained by someone else may have lost blocks: recount.
        sound_pcm_samples = 0;
        for (const pcm_block& b : blocks) sound_pcm_samples += b.frames.size();
        blocks.push_back({t, period, {}});
        blocks.back().frames.reserve(PCM_BLOCK_RESERVE);
    }
    std::vector<int16_t>& frames = blocks.back().frames;
    frames.push_back(left);
    frames.push_back(right);
    sound_pcm_samples += 2;
    sound_pcm_next = t + period;
}
