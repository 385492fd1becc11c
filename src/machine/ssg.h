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
void ssg_write(ssg_chip& chip, bool data_port, uint8_t v);
