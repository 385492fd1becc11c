// The SSG of the FM sound chip (YM2203 on the PC-9801-26, YM2608 on the -86).
// Modelled: register select at base, data write and read-back at base + 2,
// registers 0-15 at the AY-3-8910's widths, steady channel levels (tone and noise
// off) as output. Not modelled: tone, noise, envelope (taken as silent), FM, busy flag.
#pragma once
#include <cstdint>
#include "machine/time.h"

constexpr int SSG_CHIPS = 3;

struct ssg_lines {
    void (*level)(machine_time t, uint8_t channel, uint8_t level); // a channel's output changed; null: not connected
};

struct ssg_chip {
    uint16_t base;       // register-select port, 0 = no chip
    uint8_t address;     // the selected register
    uint8_t reg[256];    // registers as written (0-15 SSG, 0x10 up FM)
    uint8_t level[3];    // each channel's output level as last reported
    uint8_t steady[3];   // 0x1F while register 7 has the channel's tone and noise off, else 0
    int forced_readback; // a test's faulty chip: reads give this, -1 = none
    ssg_lines lines;
};

struct ssg_state {
    ssg_chip chip[SSG_CHIPS];
};
extern ssg_state ssg;

void ssg_reset(const uint16_t bases[SSG_CHIPS], const ssg_lines (&lines)[SSG_CHIPS]);
ssg_chip* ssg_at(uint16_t base); // null when no chip sits there
uint8_t ssg_read(ssg_chip& chip, bool data_port);
inline void ssg_write(ssg_chip& chip, bool data_port, uint8_t v);

// ---- inline internals ----------------------------------------------------------
//
// A write is inline so that the bus's entry for each port is the write itself
// (the software player writes six of them per tick); only a level that
// changes leaves it. Left to itself, link-time optimisation may make it a
// call as other code grows: /psg to a file then costs 12% more.

extern const uint8_t ssg_register_mask[16];
void ssg_level_changed(ssg_chip& c, int ch, uint8_t level); // records and reports it

// The steady level of channel 'ch': register 7 bit ch is tone off, bit ch + 3
// noise off (1 = off), kept as 'steady'; level bit 4 (envelope mode) is not
// modelled: silent.
inline uint8_t ssg_channel_level(const ssg_chip& c, int ch) {
    uint8_t level = c.reg[8 + ch] & c.steady[ch];
    return level < 16 ? level : 0;
}

inline void ssg_output_level(ssg_chip& c, int ch) {
    uint8_t level = ssg_channel_level(c, ch);
    if (level != c.level[ch]) ssg_level_changed(c, ch, level);
}

[[gnu::always_inline]] inline void ssg_write(ssg_chip& c, bool data_port, uint8_t v) {
    uint8_t a = c.address;
    if (!data_port) {
        c.address = v;
        return;
    }
    if (a >= 16) {
        c.reg[a] = v;
        return;
    }
    v &= ssg_register_mask[a];
    c.reg[a] = v;
    if (!c.lines.level) return;
    if (unsigned(a - 8) <= 2) { // one channel's level
        ssg_output_level(c, a - 8);
    } else if (a == 7) { // the mixer: every channel
        for (int ch = 0; ch < 3; ch++) {
            c.steady[ch] = (v >> ch & 1) && (v >> (ch + 3) & 1) ? 0x1F : 0;
            ssg_output_level(c, ch);
        }
    }
}
