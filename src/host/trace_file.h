// The trace file (LURVIK_TRACE): the machine's trace lines written to a host
// file, every write, the flush and the close checked.
#pragma once

// Creates 'path' (truncating it), writes the header line and attaches the
// file to the machine's trace. False when it cannot be created (nothing is
// attached then).
bool trace_file_open(const char* path);
// Detaches the file, flushes and closes it; a failure goes to the hook.
void trace_file_close();
int trace_file_descriptor(); // the open file's descriptor, or -1
bool trace_file_is_open();   // async-signal-safe: a trace file is open
// Called once when a write, the flush or the close of the trace file fails,
// with the file's path and errno; the rest of the trace is dropped. The
// platform ends the run there (host/run_exit.h).
void trace_set_failure_hook(void (*hook)(const char* path, int err));
