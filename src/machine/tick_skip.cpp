// Bulk skipping of the timer ticks that only the system's do-nothing handler sees.
#include "machine/tick_skip.h"
#include "machine/cpu.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/scheduler.h"

bool tick_skip_enabled = true;
bool tick_skipping;
static machine_time skip_from; // the edges up to here had taken effect when the skip began

// Counter 0's rising edges in modes 2 and 3 fall at base + k * n clocks, k >= 1.
static machine_time first_rising_after(const pit_counter& c, machine_time t) {
    machine_time period = machine_time(c.n) * clock_pit_ticks;
    if (t < c.base) return c.base + period;
    return c.base + ((t - c.base) / period + 1) * period;
}

static bool edges_change_nothing() {
    const pit_counter& c = pit.c[0];
    if (!tick_skip_enabled || !c.counting || c.reload || (c.mode != 2 && c.mode != 3) || c.n < 2) return false;
    bool waiting = pic.irr & 1;
    bool deliverable = cpu_if && !(pic.imr & 1) && !(pic.isr & 1);
    if (!deliverable) return waiting;
    return !waiting && cpu_vector_only_ends(uint8_t(pic_vector_base()));
}

void tick_skip_update(machine_time passed) {
    bool steady = edges_change_nothing();
    if (steady == tick_skipping) return;
    tick_skipping = steady;
    if (steady) {
        skip_from = passed;
        schedule(EV_PIT0, NEVER);
    } else {
        schedule(EV_PIT0, first_rising_after(pit.c[0], passed > skip_from ? passed : skip_from));
    }
}

// Outside a port access: the events up to the last service have run, and an
// edge during the last access has not (the next access serves it first).
machine_time tick_skip_passed() {
    machine_time after_access = clock_now >= clock_io_ticks ? clock_now - clock_io_ticks : 0;
    return clock_serviced > after_access ? clock_serviced : after_access;
}
