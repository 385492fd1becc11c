// The sounding devices' side of the sound log: appends, and the cap without a pump.
#pragma once
#include <cstdint>
#include "machine/sound_log.h"

extern sound_log sound_out;
extern bool sound_capped; // no pump drains the log: keep only the newest entries

void sound_reset(); // an empty log, the beeper low, the SSG levels 0
void sound_beeper_edge(machine_time t, uint8_t level);
void sound_ssg_change(machine_time t, uint8_t channel, uint8_t level);
void sound_pcm_frame(machine_time t, machine_time period, int16_t left, int16_t right);
