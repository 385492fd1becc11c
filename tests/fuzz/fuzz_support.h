// What the fuzz targets share: the input as a file, a quiet console, checks
// that end the run the way a crash does, and the open-descriptor count.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Every target is a plain libFuzzer entry; tests/fuzz/replay_main.cpp calls
// it once per file for the builds without libFuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Writes the bytes to this process's input file (in a folder of its own under
// TMPDIR, else /dev/shm, else /tmp; removed at exit) and returns its host path.
const std::string& fuzz_input_file(const uint8_t* data, size_t size);

// The program's console into /dev/null, once: reports and status lines are
// not what a target looks at.
void fuzz_quiet_console();

// A broken promise: one line on stderr and abort(), which libFuzzer and the
// replay both count as a crash.
void fuzz_check(bool ok, const char* what);

int fuzz_open_fds();
