// The machine's trace: one line per port access, vector change, interrupt and key.
#include "machine/trace.h"
#include <cstdio>
#include "machine/bus.h"
#include "machine/scheduler.h"

bool trace_on;

static void (*trace_sink)(const char* line, size_t n);
static std::string* trace_string;
static machine_isr handler_names[64]; // "program-N" is entry N-1
static int handler_count;

// Either output alone keeps tracing on, so detaching the sink while a string is attached changes
// nothing. The bus is told the same value, and both setters must come through here to keep the two
// in step.
static void update_on() {
    trace_on = trace_sink || trace_string;
    bus_set_traced(trace_on);
}

void trace_set_sink(void (*sink)(const char* line, size_t n)) {
    trace_sink = sink;
    update_on();
}

void trace_set_string(std::string* out) {
    trace_string = out;
    update_on();
}

// Old entries stay in the table but lie past the count, so the search no longer reaches them.
void trace_reset_names() { handler_count = 0; }

// "     1.500000000 " : whole seconds, then nanoseconds rounded down.
static int format_time(char* out, size_t size) {
    machine_time s = clock_now / TICKS_PER_SECOND;
    machine_time rest = clock_now % TICKS_PER_SECOND;
    // The remainder is below one second, so the result fits nine digits: at 21134131200 ticks, s
    // is 1, rest is 7044710400 and ns is 500000000.
    unsigned long long ns = (unsigned long long)((unsigned __int128)rest * 1000000000u / TICKS_PER_SECOND);
    return std::snprintf(out, size, "%6llu.%09llu ", (unsigned long long)s, ns);
}

static void emit(const char* body) {
    char line[96];
    int n = format_time(line, sizeof line);
    // snprintf returns the length it wanted, so n is the line's true length only while the body
    // fits: after a 17-character time, 77 characters at most.
    n += std::snprintf(line + n, sizeof line - size_t(n), "%s\n", body);
    if (trace_sink) trace_sink(line, size_t(n));
    if (trace_string) trace_string->append(line, size_t(n));
}

void trace_io(bool write, uint16_t port, uint8_t value) {
    char body[32];
    std::snprintf(body, sizeof body, "%s %04x %02x", write ? "out" : "in ", port, value);
    emit(body);
}

// Numbers follow first appearance, starting at 1. Once 64 handlers are known, each further new one
// gets 0 and prints as program-0.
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
