// The machine's trace: one line per port access, vector change, interrupt and
// key, formatted here and handed to a line sink (the host's file) and/or a
// string (tests). The machine opens no file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include "machine/cpu.h"

extern bool trace_on; // a sink or a string is attached

// Each line, with its line feed, goes to 'sink' (null: none).
void trace_set_sink(void (*sink)(const char* line, size_t n));
void trace_set_string(std::string* out);
void trace_reset_names(); // handler numbering starts again

void trace_io(bool write, uint16_t port, uint8_t value);
void trace_vector(uint8_t vector, machine_isr isr);
void trace_interrupt(uint8_t vector);
void trace_key(uint8_t code);
void trace_sigint();
