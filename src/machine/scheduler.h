// The emulated clock and its events: one 64-bit time, a slot per device's
// event source, and the host's pump kept apart from them.
#pragma once
#include <cstdint>
#include "machine/cpu.h"
#include "machine/time.h"

constexpr machine_time NEVER = ~machine_time(0);

// One slot per device source, in the order in which events of the same time run.
enum event_slot {
    EV_PIT0,     // 8253 counter 0: an edge that someone watches, or a reload
    EV_PIT1,     // counter 1
    EV_PIT2,     // counter 2
    EV_PCM86,    // the PC-9801-86 DAC's next frame
    EV_KEYBOARD, // the next byte from the keyboard into the 8251
    EV_SCRIPT,   // the next scripted key or ctrl-c
    EV_COUNT,
};
using event_handler = void (*)(machine_time t);

extern machine_time clock_now;       // emulated time: the start of the next access
extern machine_time clock_io_ticks;  // the cost of one port access
extern machine_time clock_pit_ticks; // one 8253 input clock
// What an idle processor waits for: the next device event, or 0 while an
// interrupt waits to be delivered. The host's pump is not among them, so
// nothing of the host's side can move an access of the program.
extern machine_time clock_attention;
// A port access calls machine_service once clock_now reaches this: the
// attention time or the pump's, the earlier.
extern machine_time clock_due;

// Time 0, every slot empty, no pump; 'handlers' run the slots' events.
void scheduler_reset(machine_time pit_ticks, machine_time io_ticks, const event_handler (&handlers)[EV_COUNT]);
inline void schedule(event_slot slot, machine_time t); // NEVER cancels (below)
machine_time scheduled(event_slot slot);
// The host's event (the renderer's pump): 'handler' at 't'; a null handler for none.
void schedule_host(event_handler handler, machine_time t);

// Runs every event due at clock_now in time order (a device's before the
// host's at the same time), and delivers the interrupts that the 8259 and
// the interrupt flag let through, until nothing more is due.
void machine_service();

// ---- inline internals ----------------------------------------------------------

extern machine_time scheduler_slot_time[EV_COUNT]; // each slot's time, NEVER when empty
extern machine_time scheduler_next_time;           // the earliest slot's time
extern int scheduler_next_slot;                    // and its slot
extern machine_time scheduler_host_time;           // the host's event, NEVER when none
extern bool scheduler_dispatching;                 // an event runs: the scan waits until it returns
void scheduler_rescan();                           // finds the earliest slot again

// The attention while no interrupt waits: the next device event.
inline void attend_events() {
    clock_attention = scheduler_next_time;
    clock_due = clock_attention < scheduler_host_time ? clock_attention : scheduler_host_time;
}

// After a change of the interrupt flag, the 8259's INT line or the slots.
inline void update_attention() {
    if (cpu_interrupt_waiting())
        clock_attention = clock_due = 0;
    else
        attend_events();
}

inline void schedule(event_slot slot, machine_time t) {
    scheduler_slot_time[slot] = t;
    if (scheduler_dispatching) return;
    if (t <= scheduler_next_time) {
        scheduler_next_time = t;
        scheduler_next_slot = slot;
        update_attention();
    } else if (slot == scheduler_next_slot) {
        scheduler_rescan();
    }
}
