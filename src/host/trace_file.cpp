// The trace file: the machine's trace lines into a host file, checked.
#include "host/trace_file.h"
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include "machine/machine.h"

static FILE* trace_file;
static volatile sig_atomic_t file_open; // for signal handlers: trace_file is set
static std::string trace_path;          // for messages
static bool trace_failed;               // a write failed (reported): nothing more is written
static void (*failure_hook)(const char* path, int err);

// Reported once; the rest of the trace is dropped.
static void write_failed(int err) {
    if (trace_failed) return;
    trace_failed = true;
    if (failure_hook) failure_hook(trace_path.c_str(), err ? err : EIO);
}

static void put(const char* line, size_t n) {
    if (!trace_failed && std::fwrite(line, 1, n, trace_file) != n) write_failed(errno);
}

bool trace_file_open(const char* path) {
    trace_file_close();
    trace_file = std::fopen(path, "we");
    if (!trace_file) return false;
    trace_path = path;
    trace_failed = false;
    file_open = 1;
    static const char HEADER[] =
        "# lurvik machine trace: seconds, then in|out PORT VALUE, vec NN HANDLER, int NN, key CODE or sigint\n";
    put(HEADER, sizeof HEADER - 1);
    machine_trace_to_lines(put);
    return true;
}

void trace_file_close() {
    FILE* f = trace_file;
    if (!f) return;
    machine_trace_to_lines(nullptr);
    trace_file = nullptr;
    int err = 0;
    if (std::fflush(f) != 0) err = errno;
    if (std::fclose(f) != 0 && !err) err = errno;
    file_open = 0;
    // Linux frees the descriptor even when close says EINTR.
    if (err && err != EINTR) write_failed(err);
    trace_failed = false;
}

int trace_file_descriptor() { return trace_file ? fileno(trace_file) : -1; }

bool trace_file_is_open() { return file_open; }

void trace_set_failure_hook(void (*hook)(const char* path, int err)) { failure_hook = hook; }
