// The processor side of the PC-98: the interrupt flag, the INTR input, the
// vector table and delivery through an INTA cycle, and the system's own
// handlers. Not modelled: instructions (the program is native code), NMI.
#pragma once
#include <cstdint>

using machine_isr = void (*)();

extern bool cpu_if;   // IF: maskable interrupts enabled
extern bool cpu_intr; // INTR: the interrupt controller's INT line

// What machine.cpp connects the processor to.
struct cpu_lines {
    int (*acknowledge)();      // INTA: the vector the controller puts on the bus, -1 none
    void (*system_eoi)();      // the system's do-nothing handlers' end of interrupt
};
void cpu_reset(const cpu_lines& lines);
// IF (STI, CLI, IRET) and the 8259's INT line; each updates the scheduler's
// attention when an interrupt starts or stops waiting.
void cpu_set_if(bool on);
void cpu_set_intr(bool level);

machine_isr cpu_get_vector(uint8_t v);
void cpu_set_vector(uint8_t v, machine_isr isr);
bool cpu_is_system_handler(machine_isr isr);

// True while IF is set and INTR is high.
inline bool cpu_interrupt_waiting() { return cpu_if && cpu_intr; }
// Delivers the controller's highest request while IF is set: INTA, then the
// vector's handler with IF clear; IF is set again on return, as IRET restores
// the flags. The scheduler's service calls it with the attention on the events.
void cpu_deliver();

// The system's own handlers, in place at start.
void system_timer_isr();    // end of interrupt only
void system_keyboard_isr(); // the key code into the BIOS key buffer, end of interrupt
void system_iret();         // any other vector: returns at once

// The BIOS key buffer the system keyboard handler fills.
constexpr int BIOS_KEY_BUFFER = 16;
struct bios_keys_state {
    uint8_t codes[BIOS_KEY_BUFFER]; // make codes, oldest at 'head'
    int head;                       // index of the oldest
    int count;                      // codes waiting
};
extern bios_keys_state bios_keys;

void cpu_set_vector9_listener(void (*changed)(bool program_handler));
