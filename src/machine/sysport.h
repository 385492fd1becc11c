// The system 8255's port C (0x35 read, 0x37 bit set/reset) and its output pins.
// Modelled: port C as a byte and the bit set/reset command. Not modelled: ports
// A and B (DIP switches, printer), the mode words; what the pins drive is wired
// in machine.cpp (bit 3, BUZ, silences the beeper).
#pragma once
#include <cstdint>

struct sysport_state {
    uint8_t port_c; // port C as the bit set/reset commands left it
};
extern sysport_state sysport;

struct sysport_lines {
    void (*port_c)(uint8_t value); // port C's pins changed
};
void sysport_reset(const sysport_lines& lines); // the BIOS has set BUZ: the beeper silent
void sysport_write_control(uint8_t v);          // port 0x37
uint8_t sysport_read_c();                       // port 0x35
