// The SSG of the FM sound chip: its registers, and the steady level of each
// channel as its output.
#include "machine/ssg.h"
#include "machine/scheduler.h"

ssg_state ssg;

// Register widths of the AY-3-8910, which the YM chips' SSG copies: unused
// bits read back as 0.
static const uint8_t REGISTER_MASK[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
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

// The steady level of channel 'ch': register 7 bit ch is tone off, bit ch + 3
// noise off (1 = off); level bit 4 (envelope mode) is not modelled: silent.
static uint8_t channel_level(const ssg_chip& c, int ch) {
    uint8_t mixer = c.reg[7];
    bool steady = (mixer >> ch & 1) && (mixer >> (ch + 3) & 1);
    uint8_t level = c.reg[8 + ch];
    return steady && !(level & 0x10) ? level & 15 : 0;
}

static void output_level(ssg_chip& c, int ch) {
    uint8_t level = channel_level(c, ch);
    if (level == c.level[ch]) return;
    c.level[ch] = level;
    c.lines.level(clock_now, uint8_t(ch), level);
}

uint8_t ssg_read(ssg_chip& c, bool data_port) {
    if (!data_port) return 0x00; // status: not busy, no timer flags
    if (c.forced_readback >= 0) return uint8_t(c.forced_readback);
    if (c.address < 16) return c.reg[c.address] & REGISTER_MASK[c.address];
    return 0x00;
}

void ssg_write(ssg_chip& c, bool data_port, uint8_t v) {
    if (!data_port) {
        c.address = v;
        return;
    }
    c.reg[c.address] = c.address < 16 ? uint8_t(v & REGISTER_MASK[c.address]) : v;
    if (!c.lines.level) return;
    if (c.address == 7) { // the mixer: every channel
        for (int ch = 0; ch < 3; ch++) output_level(c, ch);
    } else if (c.address >= 8 && c.address <= 10) { // one channel's level
        output_level(c, c.address - 8);
    }
}
