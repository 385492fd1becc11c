// The processor side of the PC-98: interrupt flag, INTR, vectors, delivery,
// and the system's handlers, which reach the devices through the bus as any
// program code does.
#include "machine/cpu.h"
#include "machine/bus.h"
#include "machine/scheduler.h"
#include "machine/trace.h"

bool cpu_if;
bool cpu_intr;
bios_keys_state bios_keys;

// An interrupt waits only while both IF and INTR are up: a change of one
// while the other is down changes nothing the scheduler looks at.
void cpu_set_if(bool on) {
    cpu_if = on;
    if (cpu_intr) update_attention();
}

// An event's handler raising INT needs no attention of its own: the service
// that runs it looks at INTR once the events are done.
void cpu_set_intr(bool level) {
    cpu_intr = level;
    if (cpu_if && !scheduler_dispatching) update_attention();
}

static cpu_lines lines_;
static machine_isr vectors[256];
static bool only_ends_[256]; // the vector holds one of the system's do-nothing handlers
// What a delivery runs: the vector's handler, or for the system's do-nothing
// handlers (every IRQ but the keyboard's) only the end of interrupt, without
// running them, so that a timer left running under the system's handler
// costs no emulated time and no trace lines (the program cannot see the difference).
static machine_isr delivered_[256];
static void (*vector9_listener)(bool);

enum {
    VECTOR_TIMER = 0x08,
    VECTOR_KEYBOARD = 0x09,
    PIC_COMMAND = 0x00,
    PIC_EOI = 0x20,
    KEY_DATA = 0x41,
    KEY_STATUS = 0x43,
    KEY_ERRORS = 0x38,
    KEY_COMMAND = 0x16,
};

void system_timer_isr() { bus_out(PIC_COMMAND, PIC_EOI); }

// As the BIOS does: a code with a receive error is read and dropped, so that
// the 8251 is ready for the next byte; releases (bit 7) are not buffered.
void system_keyboard_isr() {
    uint8_t status = bus_in(KEY_STATUS);
    bus_out(KEY_STATUS, KEY_COMMAND);
    uint8_t code = bus_in(KEY_DATA);
    if ((status & KEY_ERRORS) == 0 && (code & 0x80) == 0 && bios_keys.count < BIOS_KEY_BUFFER) {
        bios_keys.codes[(bios_keys.head + bios_keys.count) % BIOS_KEY_BUFFER] = code;
        bios_keys.count++;
    }
    bus_out(PIC_COMMAND, PIC_EOI);
}

void system_iret() {}

bool cpu_is_system_handler(machine_isr isr) {
    return isr == system_timer_isr || isr == system_keyboard_isr || isr == system_iret;
}

static bool only_ends(machine_isr isr) { return isr == nullptr || isr == system_iret || isr == system_timer_isr; }

static void end_only() { lines_.system_eoi(); }

static void set_vector(int v, machine_isr isr) {
    vectors[v] = isr;
    only_ends_[v] = only_ends(isr);
    delivered_[v] = only_ends_[v] ? end_only : isr;
}

void cpu_reset(const cpu_lines& lines) {
    lines_ = lines;
    for (int v = 0; v < 256; v++) set_vector(v, system_iret);
    set_vector(VECTOR_TIMER, system_timer_isr);
    set_vector(VECTOR_KEYBOARD, system_keyboard_isr);
    bios_keys = {};
    cpu_if = true;
    cpu_intr = false;
    vector9_listener = nullptr;
}

machine_isr cpu_get_vector(uint8_t v) { return vectors[v]; }

void cpu_set_vector(uint8_t v, machine_isr isr) {
    bool was_program = !cpu_is_system_handler(vectors[VECTOR_KEYBOARD]);
    set_vector(v, isr);
    if (trace_on) trace_vector(v, isr);
    bool is_program = !cpu_is_system_handler(vectors[VECTOR_KEYBOARD]);
    if (v == VECTOR_KEYBOARD && was_program != is_program && vector9_listener) vector9_listener(is_program);
}

void cpu_set_vector9_listener(void (*changed)(bool)) { vector9_listener = changed; }

// IF drops before INTA rather than after (the program cannot tell): the
// fall of INTR at INTA then changes nothing the scheduler looks at, and the
// attention the service left on the next event holds for the handler.
void cpu_deliver() {
    cpu_if = false;
    int vector = lines_.acknowledge();
    if (vector < 0) {
        cpu_set_if(true);
        return;
    }
    uint8_t v = uint8_t(vector);
    if (trace_on && !only_ends_[v]) trace_interrupt(v);
    delivered_[v]();
    cpu_set_if(true); // IRET: the flags as they were, and IF was set
}
