// The emulated clock and its event scheduler: one 64-bit time, a slot per event source.
#pragma once
#include <cstdint>
#include "machine/time.h"
#include "machine/cpu.h"

constexpr machine_time NEVER = ~machine_time(0);

// One slot per source, in the order in which events of the same time run.
enum event_slot {
    EV_PIT0,     // 8253 counter 0: an edge that matters (IRQ 0) or a reload
    EV_PIT1,     // counter 1: edges while the beeper gate is open, or a reload
    EV_PIT2,     // counter 2: reloads only (its OUT is not wired)
    EV_PCM86,    // the PC-9801-86 DAC's next frame
    EV_KEYBOARD, // the next byte from the keyboard into the 8251
    EV_SCRIPT,   // the next scripted key or ctrl-c
    EV_PUMP,     // the renderer's pump: the host's, not a device's (below)
    EV_COUNT,
};

extern machine_time clock_now;        // emulated time: the start of the next access
extern machine_time clock_next_event; // the earliest scheduled slot, NEVER when none
// What an idle processor waits for: the next event of a device, or 0 while an
// interrupt is waiting to be delivered. The host's pump is not among them, so
// that nothing of the host's side can move an access of the program.
extern machine_time clock_attention;
// A port access calls 'machine_service' once 'clock_now' reaches this: the
// attention time or the pump's, the earlier.
extern machine_time clock_due;
extern machine_time clock_io_ticks;  // the cost of one port access
extern machine_time clock_pit_ticks; // one 8253 input clock
extern machine_time clock_serviced;  // 'clock_now' when machine_service last ran its due events

void scheduler_reset(machine_time pit_ticks);
inline void schedule(event_slot slot, machine_time t); // NEVER cancels (below)
machine_time scheduled(event_slot slot);

// Runs every event due at 'clock_now', in time order, and delivers the
// interrupts that the 8259 and the interrupt flag let through.
void machine_service();

extern machine_time clock_next_device; // the earliest slot but the pump's

// After a change of the interrupt flag or of the 8259.
inline void update_attention() {
    bool waiting = cpu_interrupt_waiting();
    clock_attention = waiting ? 0 : clock_next_device;
    clock_due = waiting ? 0 : clock_next_event;
}

// The scheduler's own state, for the inline 'schedule'.
extern machine_time scheduler_slot_time[EV_COUNT]; // each slot's time, NEVER when empty
extern bool scheduler_dispatching;                  // an event runs: the scan waits until it returns
void scheduler_rescan();                            // finds the earliest slots again

inline void schedule(event_slot slot, machine_time t) {
    scheduler_slot_time[slot] = t;
    if (!scheduler_dispatching) scheduler_rescan();
}
