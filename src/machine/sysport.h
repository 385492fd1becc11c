// The system 8255's port C (0x35 read, 0x37 bit set/reset) and the beeper line.
// Modelled: port C as a byte, the bit set/reset command, bit 3 (BUZ: 1 = the
// beeper is silenced) gating counter 1's OUT onto the beeper line. Not
// modelled: ports A and B (DIP switches, printer), the 8255's mode words and
// what port C's other bits switch.
#pragma once
#include <cstdint>
#include "machine/time.h"

struct sysport_state {
    uint8_t port_c;      // port C as the bit set/reset commands left it
    uint8_t beeper_line; // the line the log last got: counter 1 OUT and not BUZ
};
extern sysport_state sysport;

void sysport_reset();
void sysport_write_control(uint8_t v); // port 0x37
uint8_t sysport_read_c();              // port 0x35
// Port C bit 3 (BUZ) clear: counter 1 reaches the beeper.
inline bool beeper_gate_open() { return !(sysport.port_c & 0x08); }
void beeper_update(machine_time t); // logs an edge at 't' when the line changed
