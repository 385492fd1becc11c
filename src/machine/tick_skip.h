// Bulk skipping of the timer ticks that only the system's do-nothing handler sees.
#pragma once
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

// 'passed': every edge at or before it has taken effect. At a port access
// that is the access's own time (the events due were served before it);
// elsewhere tick_skip_passed() gives it.
void tick_skip_update(machine_time passed);
machine_time tick_skip_passed();
