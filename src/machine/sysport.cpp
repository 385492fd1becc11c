// The system 8255's port C and the beeper line.
#include "machine/sysport.h"
#include "machine/devices.h"
#include "machine/scheduler.h"
#include "machine/sound.h"

sysport_state sysport;

enum { BUZ = 0x08 }; // port C bit 3: 1 = beeper off

void sysport_reset() {
    sysport.port_c = BUZ;
    sysport.beeper_line = 0;
}

void beeper_update(machine_time t) {
    uint8_t line = beeper_gate_open() && pit_out(1, t);
    if (line == sysport.beeper_line) return;
    sysport.beeper_line = line;
    sound_beeper_edge(t, line);
}

// Bit 7 clear: bit set/reset, bits 3-1 the bit, bit 0 its new value. A mode
// word (bit 7 set) is taken as the BIOS's own and ignored.
void sysport_write_control(uint8_t v) {
    if (v & 0x80) return;
    uint8_t bit = uint8_t(1 << ((v >> 1) & 7));
    bool was_open = beeper_gate_open();
    if (v & 1)
        sysport.port_c |= bit;
    else
        sysport.port_c &= uint8_t(~bit);
    if (beeper_gate_open() != was_open) {
        beeper_update(clock_now);
        pit_reschedule(1);
    }
}

uint8_t sysport_read_c() { return sysport.port_c; }
