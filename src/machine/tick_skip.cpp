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

bool tick_skip_counter_ok;
bool tick_skip_vector_ok = true;

void tick_skip_counter_changed() {
    const pit_counter& c = pit.c[0];
    tick_skip_counter_ok = tick_skip_enabled && c.counting && !c.reload && (c.mode == 2 || c.mode == 3) && c.n >= 2;
}

void tick_skip_vector_changed() { tick_skip_vector_ok = cpu_vector_only_ends(uint8_t(pic_vector_base())); }

[[gnu::cold]] void tick_skip_switch(machine_time passed) {
    bool steady = tick_edges_change_nothing();
    if (steady == tick_skipping) return;
    tick_skipping = steady;
    if (steady) {
        skip_from = passed;
        schedule(EV_PIT0, NEVER);
    } else {
        schedule(EV_PIT0, first_rising_after(pit.c[0], passed > skip_from ? passed : skip_from));
    }
}

machine_time tick_skip_passed() {
    machine_time after_access = clock_now >= clock_io_ticks ? clock_now - clock_io_ticks : 0;
    return clock_serviced > after_access ? clock_serviced : after_access;
}
