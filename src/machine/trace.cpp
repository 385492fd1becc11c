// The machine's trace: one line per port access, vector change, interrupt and key.
#include "machine/trace.h"
#include <cerrno>
#include <csignal>
#include <cstdio>
#include "machine/bus.h"
#include "machine/scheduler.h"

bool trace_on;

static FILE* trace_file;
static volatile sig_atomic_t file_open; // for signal handlers: trace_file is set
static std::string trace_path;      // for messages
static bool trace_failed;           // a write failed (reported): nothing more is written
static void (*failure_hook)(const char* path, int err);
static std::string* trace_string;
static machine_isr handler_names[64]; // "program-N" is entry N-1
static int handler_count;

static void update_on() {
    trace_on = trace_file || trace_string;
    bus_set_traced(trace_on);
}

// Reported once; the rest of the trace is dropped.
static void write_failed(int err) {
    if (trace_failed) return;
    trace_failed = true;
    if (failure_hook) failure_hook(trace_path.c_str(), err ? err : EIO);
}

static void put(const char* text) {
    if (!trace_failed && std::fputs(text, trace_file) == EOF) write_failed(errno);
}

bool trace_open_file(const char* path) {
    trace_close_file();
    trace_file = std::fopen(path, "we");
    if (!trace_file) return false;
    trace_path = path;
    trace_failed = false;
    file_open = 1;
    update_on();
    put("# lurvik machine trace: seconds, then in|out PORT VALUE, vec NN HANDLER, int NN, key CODE or sigint\n");
    return true;
}

void trace_close_file() {
    FILE* f = trace_file;
    if (!f) return;
    trace_file = nullptr;
    update_on();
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

void trace_set_string(std::string* out) {
    trace_string = out;
    update_on();
}

void trace_reset_names() { handler_count = 0; }

// "     1.500000000 " : whole seconds, then nanoseconds rounded down.
static int format_time(char* out, size_t size) {
    machine_time s = clock_now / TICKS_PER_SECOND;
    machine_time rest = clock_now % TICKS_PER_SECOND;
    unsigned long long ns = (unsigned long long)((unsigned __int128)rest * 1000000000u / TICKS_PER_SECOND);
    return std::snprintf(out, size, "%6llu.%09llu ", (unsigned long long)s, ns);
}

static void emit(const char* body) {
    char line[96];
    int n = format_time(line, sizeof line);
    std::snprintf(line + n, sizeof line - size_t(n), "%s\n", body);
    if (trace_file) put(line);
    if (trace_string) trace_string->append(line);
}

void trace_io(bool write, uint16_t port, uint8_t value) {
    char body[32];
    std::snprintf(body, sizeof body, "%s %04x %02x", write ? "out" : "in ", port, value);
    emit(body);
}

static int handler_number(machine_isr isr) {
    for (int i = 0; i < handler_count; i++)
        if (handler_names[i] == isr) return i + 1;
    if (handler_count == int(sizeof handler_names / sizeof handler_names[0])) return 0;
    handler_names[handler_count++] = isr;
    return handler_count;
}

void trace_vector(uint8_t vector, machine_isr isr) {
    char body[40];
    if (cpu_is_system_handler(isr))
        std::snprintf(body, sizeof body, "vec %02x system", vector);
    else
        std::snprintf(body, sizeof body, "vec %02x program-%d", vector, handler_number(isr));
    emit(body);
}

void trace_interrupt(uint8_t vector) {
    char body[16];
    std::snprintf(body, sizeof body, "int %02x", vector);
    emit(body);
}

void trace_key(uint8_t code) {
    char body[16];
    std::snprintf(body, sizeof body, "key %02x", code);
    emit(body);
}

void trace_sigint() { emit("sigint"); }
