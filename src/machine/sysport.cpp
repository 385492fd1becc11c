// The system 8255's port C: the bit set/reset command, and its pins reported
// when they change (ports A and B and the mode words are not modelled).
#include "machine/sysport.h"

sysport_state sysport;
static sysport_lines lines_;

enum { BUZ = 0x08 }; // port C bit 3

void sysport_reset(const sysport_lines& lines) {
    lines_ = lines;
    sysport.port_c = BUZ;
}

// Bit 7 clear: bit set/reset, bits 3-1 the bit, bit 0 its new value. A mode
// word (bit 7 set) is taken as the BIOS's own and ignored.
void sysport_write_control(uint8_t v) {
    if (v & 0x80) return;
    uint8_t bit = uint8_t(1 << ((v >> 1) & 7));
    uint8_t was = sysport.port_c;
    if (v & 1)
        sysport.port_c |= bit;
    else
        sysport.port_c &= uint8_t(~bit);
    if (sysport.port_c != was) lines_.port_c(sysport.port_c);
}

uint8_t sysport_read_c() { return sysport.port_c; }
