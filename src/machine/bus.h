// The I/O bus. Every access takes one path: the events due and the interrupts
// waiting are served, the port's register is read or written, the trace gets
// its line, and the access's fixed time passes. Unmapped ports read 0xFF and
// ignore writes.
#pragma once
#include <cstdint>
#include "machine/scheduler.h" // the clock that an access moves

// Maps the system's ports, and the -86 board's and the SSGs' where fitted
// (an SSG base 0: none; the first chip at a base answers).
void bus_reset(bool pcm86, const uint16_t (&ssg_bases)[3]);

uint8_t bus_in(uint16_t port);
void bus_out(uint16_t port, uint8_t v);
