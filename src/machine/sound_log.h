// What the sounding devices output, time-stamped in machine ticks: the
// devices append, the renderer drains. A device never knows the output rate.
#pragma once
#include <cstdint>
#include <vector>
#include "machine/time.h"

struct beeper_edge {
    machine_time time; // when the beeper line changed
    uint8_t level;     // the line after the change: 1 high, 0 low (gated off reads 0)
};

struct ssg_change {
    machine_time time;
    uint8_t channel; // 0 = A, 1 = B, 2 = C
    uint8_t level;   // the channel's 4-bit level register (tone and noise off), 0..15
};

// Frames that the PC-9801-86 DAC converted, one every 'period' ticks from 'start'.
// Samples are what the DAC outputs: 16-bit signed, 8-bit data as the signed byte
// times 256, a channel switched off as 0, the attenuator applied (0 = unity).
struct pcm_block {
    machine_time start;          // time of the first frame
    machine_time period;         // ticks per frame (board rate)
    std::vector<int16_t> frames; // left, right, left, right, ...
};

struct sound_log {
    uint8_t beeper_level = 0;        // line level before the first edge below
    uint8_t ssg_levels[3] = {0, 0, 0}; // channel levels before the first change below
    std::vector<beeper_edge> beeper;
    std::vector<ssg_change> ssg;
    std::vector<pcm_block> pcm;

    // Moves out everything before 'until' into 'out' (cleared first), keeping
    // the rest, and carries the levels forward. The devices append in time
    // order: a vector whose last entry is before 'until' goes whole.
    void drain(machine_time until, sound_log& out);
};
