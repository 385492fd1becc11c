// The run's settings from the environment: every LURVIK_* variable is read
// here and nowhere else, and handed to the part that it configures.
#pragma once
#include <string>
#include <vector>

struct renderer_input;

// The variables' texts as the process got them; null when unset.
struct lurvik_environment {
    const char* machine; // LURVIK_MACHINE: machine/machine.h
    const char* keys;    // LURVIK_KEYS: machine/machine.h
    const char* trace;   // LURVIK_TRACE: host/trace_file.h
    const char* out;     // LURVIK_OUT: host/renderer.h
    const char* console; // LURVIK_CONSOLE: platform/args.h
    const char* drives;  // LURVIK_DRIVES: platform/args.h
    const char* decode;  // LURVIK_DECODE: platform/dosfile.h
};
lurvik_environment environment_read();

// Configures the run from 'env' in this order, stopping at the first text
// that does not parse: the console and the drives (LURVIK_CONSOLE,
// LURVIK_DRIVES), the decoding of non-RIFF files (LURVIK_DECODE), the machine (LURVIK_MACHINE, LURVIK_KEYS, LURVIK_TRACE;
// the trace file is registered as an output), the sound output and its pump
// (LURVIK_OUT). With the program's arguments ('dos_args' in code page 932,
// 'argv' as the host gave them, for messages), the files they name are
// found first, as the program will find them, and neither the trace nor a
// sound output may be one of them. 0 when all parse; otherwise one line on
// stderr naming the variable, and 2. The line shows the value, and any item,
// folder or path of it that it names, as host_text_shown does
// (host/encoding.h): controls and bytes that are no character visibly, cut
// after the first 80 characters. Nothing is played or written before
// this returns. 'more_inputs' are files the run reads besides its
// arguments' (the playlists they named).
int environment_apply(const lurvik_environment& env, const std::vector<std::string>* dos_args = nullptr,
                      char* const* argv = nullptr, const std::vector<renderer_input>* more_inputs = nullptr);
