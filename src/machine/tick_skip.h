// Bulk skipping of the timer ticks that only the system's do-nothing handler sees.
#pragma once
#include "machine/cpu.h"
#include "machine/pic.h"
#include "machine/time.h"

// While counter 0 runs periodically (mode 2 or 3, no count waiting) and each
// of its rising edges would leave the 8259 exactly as it found it, no event is
// kept for those edges: they pass with time, and the counter's phase is
// computed from its load time when asked. An edge leaves the 8259 as it was
// when either
//   - IRQ 0 would be delivered at once (interrupt flag on, unmasked, not in
//     service, no request waiting) to a vector that only ends the interrupt,
//     so that IRR bit 0 is set and cleared again and ISR is unchanged; or
//   - IRQ 0 cannot be delivered (flag off, masked or in service) and its
//     request is already waiting, so that the edge sets nothing new.
// Every change that can end this (the flag, a vector, the 8259, counter 0)
// calls tick_skip_update, which schedules the first edge not yet passed.
extern bool tick_skip_enabled; // off: every edge is an event, as without the skip
extern bool tick_skipping;     // the edges pass without events now

// Kept by their owners so that the check below stays a few loads: counter 0
// runs periodically with no count waiting (and the skip is enabled); the
// vector IRQ 0 reaches only ends the interrupt.
extern bool tick_skip_counter_ok;
extern bool tick_skip_vector_ok;
void tick_skip_counter_changed(); // pit: counter 0's mode, count or state changed
void tick_skip_vector_changed();  // cpu, pic: a vector or the vector base changed

inline bool tick_edges_change_nothing() {
    if (!tick_skip_counter_ok) return false;
    bool waiting = pic.irr & 1;
    if (!cpu_if || ((pic.imr | pic.isr) & 1)) return waiting; // not deliverable
    return !waiting && tick_skip_vector_ok;
}

// Starts or ends the skip; 'passed': every edge at or before it has taken
// effect. Ending it schedules the first edge after that.
[[gnu::cold]] void tick_skip_switch(machine_time passed);
machine_time tick_skip_passed();

// After a change at a port access: that is the access's own time (the
// events due were served before it).
inline void tick_skip_update(machine_time passed) {
    if (__builtin_expect(tick_edges_change_nothing() != tick_skipping, 0)) tick_skip_switch(passed);
}
// After a change outside a port access (the flag, a vector): the events up
// to the last service have run, and an edge during the last access has not.
inline void tick_skip_update_outside() {
    if (__builtin_expect(tick_edges_change_nothing() != tick_skipping, 0)) tick_skip_switch(tick_skip_passed());
}
