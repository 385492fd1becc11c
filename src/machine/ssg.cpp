// The SSG of the FM sound chip: its registers, and the steady level of each
// channel as its output.
#include "machine/ssg.h"
#include "machine/scheduler.h"

ssg_state ssg;

// Register widths of the AY-3-8910, which the YM chips' SSG copies: unused
// bits read back as 0.
const uint8_t ssg_register_mask[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                       0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};

void ssg_reset(const uint16_t bases[SSG_CHIPS], const ssg_lines (&lines)[SSG_CHIPS]) {
    for (int i = 0; i < SSG_CHIPS; i++) {
        ssg_chip& c = ssg.chip[i];
        c = {};
        c.base = bases[i];
        c.forced_readback = -1;
        c.lines = lines[i];
    }
}

ssg_chip* ssg_at(uint16_t base) {
    for (ssg_chip& c : ssg.chip)
        if (c.base && c.base == base) return &c;
    return nullptr;
}

void ssg_level_changed(ssg_chip& c, int ch, uint8_t level) {
    c.level[ch] = level;
    c.lines.level(clock_now, uint8_t(ch), level);
}

uint8_t ssg_read(ssg_chip& c, bool data_port) {
    if (!data_port) return 0x00; // status: not busy, no timer flags
    if (c.forced_readback >= 0) return uint8_t(c.forced_readback);
    if (c.address < 16) return c.reg[c.address] & ssg_register_mask[c.address];
    return 0x00;
}
