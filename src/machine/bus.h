// The I/O bus. Every access takes one path: the events due and the interrupts
// waiting are served, the port's register is read or written, the trace gets
// its line, and the access's fixed time passes. Unmapped ports read 0xFF and
// ignore writes.
#pragma once
#include <cstddef>
#include <cstdint>
#include "machine/scheduler.h" // the clock that an access moves

// Maps the system's ports, and the -86 board's and the SSGs' where fitted
// (an SSG base 0: none; the first chip at a base answers).
void bus_reset(bool pcm86, const uint16_t (&ssg_bases)[3]);

void bus_set_traced(bool on); // the trace calls it as it is attached and detached

inline uint8_t bus_in(uint16_t port);
inline void bus_out(uint16_t port, uint8_t v);

// ---- inline internals ----------------------------------------------------------
//
// The path is inline so that the platform's inp and outp are the bus itself:
// one check of the clock, then a jump through the port's target entry, which
// does the rest of the access (register, trace line, time).

constexpr int BUS_TARGETS = 32;      // room for every target bus.cpp names
extern uint8_t bus_port_map[0x10000]; // each port's target
struct bus_entry_table {
    uint8_t (*read[BUS_TARGETS])(uint16_t port);
    void (*write[BUS_TARGETS])(uint16_t port, uint8_t v);
};
extern const bus_entry_table* bus_entries; // the trace's entries while one is attached

// Due events and interrupts first (then the access again). Cold and out of
// line: inlined into every access, the service costs the -86 path some 14%
// more instructions (bench/callgrind_figures.sh).
[[gnu::cold, gnu::noinline]] uint8_t bus_in_after_service(uint16_t port);
[[gnu::cold, gnu::noinline]] void bus_out_after_service(uint16_t port, uint8_t v);

inline uint8_t bus_in(uint16_t port) {
    if (clock_now >= clock_due) return bus_in_after_service(port);
    return bus_entries->read[bus_port_map[port]](port);
}

inline void bus_out(uint16_t port, uint8_t v) {
    if (clock_now >= clock_due) return bus_out_after_service(port, v);
    bus_entries->write[bus_port_map[port]](port, v);
}
