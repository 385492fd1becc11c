// The I/O bus: one switch decodes a port to its device; every access costs the
// same fixed time. Unmapped ports read 0xFF and ignore writes.
#pragma once
#include <cstdint>
#include "machine/devices.h"
#include "machine/scheduler.h"
#include "machine/trace.h"

uint8_t bus_read_other(uint16_t port);            // everything but the -86 FIFO pair
void bus_write_other(uint16_t port, uint8_t v);

// True while a -86 board is fitted and no trace is attached: the two FIFO
// ports may take the inline path. Kept by bus_refresh_fast, which the board's
// reset and the trace call when either changes.
extern bool bus_fast;
void bus_refresh_fast();

// The whole access, any port, any state: out of line.
uint8_t bus_in_general(uint16_t port);
void bus_out_general(uint16_t port, uint8_t v);

// Decodes and performs one read at 'clock_now', after events due and
// interrupts waiting have been served; then the access's time passes.
// The streaming player's FIFO status poll, with nothing due and no trace,
// is done here; everything else goes to the general path.
inline uint8_t bus_in(uint16_t port) {
    if (port == 0xA466 && bus_fast && clock_now < clock_due) {
        uint8_t v = pcm86_status();
        clock_now += clock_io_ticks;
        return v;
    }
    return bus_in_general(port);
}

// The same for a write; the fast case is a byte into the -86 FIFO.
inline void bus_out(uint16_t port, uint8_t v) {
    if (port == 0xA46C && bus_fast && clock_now < clock_due) {
        pcm86_write_data(v);
        clock_now += clock_io_ticks;
        return;
    }
    bus_out_general(port, v);
}
