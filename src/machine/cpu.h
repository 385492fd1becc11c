// The processor side of the emulated PC-98: interrupt flag, vector table, delivery.
#pragma once
#include <cstdint>
#include "machine/pic.h"

using machine_isr = void (*)();

extern bool cpu_if; // IF: maskable interrupts enabled

void cpu_reset();
void cpu_set_if(bool on);

machine_isr cpu_get_vector(uint8_t v);
void cpu_set_vector(uint8_t v, machine_isr isr);
bool cpu_is_system_handler(machine_isr isr);

// True while IF is set and the 8259 has a request to put through.
inline bool cpu_interrupt_waiting() { return cpu_if && pic_pending() >= 0; }
// Delivers the 8259's highest request: INTA, then the vector's handler with
// IF clear; IF is restored on return, as IRET restores the flags.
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
