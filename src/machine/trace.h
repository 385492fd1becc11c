// The machine's trace: one line per port access, vector change, interrupt and key.
#pragma once
#include <cstdint>
#include <string>
#include "machine/cpu.h"

extern bool trace_on; // a file or a string is attached

bool trace_open_file(const char* path); // false when it cannot be created
void trace_close_file();                // flushed and closed; a failure goes to the hook
int trace_file_descriptor();            // the open file's descriptor, or -1
bool trace_file_is_open();              // async-signal-safe: a trace file is open
// Called once when a write, the flush or the close of the trace file fails,
// with the file's path and errno; the rest of the trace is dropped. The
// platform ends the run there (host/run_exit.h).
void trace_set_failure_hook(void (*hook)(const char* path, int err));
void trace_set_string(std::string* out);
void trace_reset_names(); // handler numbering starts again

void trace_io(bool write, uint16_t port, uint8_t value);
void trace_vector(uint8_t vector, machine_isr isr);
void trace_interrupt(uint8_t vector);
void trace_key(uint8_t code);
void trace_sigint();
