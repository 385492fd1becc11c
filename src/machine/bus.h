// The I/O bus: one switch decodes a port to its device; every access costs the
// same fixed time. Unmapped ports read 0xFF and ignore writes.
#pragma once
#include <cstdint>
#include "machine/devices.h"
#include "machine/scheduler.h"
#include "machine/trace.h"

uint8_t bus_read_other(uint16_t port);            // everything but the -86 FIFO pair
void bus_write_other(uint16_t port, uint8_t v);
void bus_spin_to_next_event();                     // a status read that found the FIFO full

// Decodes and performs one read at 'clock_now', after events due and
// interrupts waiting have been served; then the access's time passes.
inline uint8_t bus_in(uint16_t port) {
    if (clock_now >= clock_attention) machine_service();
    uint8_t v;
    if (port == 0xA466 && pcm86.present) {
        v = pcm86_status();
        if (trace_on) trace_io(false, port, v);
        clock_now += clock_io_ticks;
        // A program that finds the FIFO full polls until a frame is taken:
        // nothing it can see changes before the next event, so the spin
        // ends there at once.
        if (v & 0x80) bus_spin_to_next_event();
        return v;
    }
    v = bus_read_other(port);
    if (trace_on) trace_io(false, port, v);
    clock_now += clock_io_ticks;
    return v;
}

inline void bus_out(uint16_t port, uint8_t v) {
    if (clock_now >= clock_attention) machine_service();
    if (trace_on) trace_io(true, port, v);
    if (port == 0xA46C && pcm86.present)
        pcm86_write_data(v);
    else
        bus_write_other(port, v);
    clock_now += clock_io_ticks;
}
