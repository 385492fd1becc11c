// The emulated clock and its events: the earliest slot found by a scan, the
// host's event beside it, interrupts delivered once no event is due.
#include "machine/scheduler.h"
#include "machine/cpu.h"

machine_time clock_now;
machine_time clock_io_ticks;
machine_time clock_pit_ticks;
machine_time clock_attention = NEVER;
machine_time clock_due = NEVER;

machine_time scheduler_slot_time[EV_COUNT];
machine_time scheduler_next_time = NEVER;
int scheduler_next_slot;
machine_time scheduler_host_time = NEVER;
bool scheduler_dispatching;

static event_handler handlers_[EV_COUNT];
static event_handler host_handler_;

// The earliest slot: a fixed, unrolled scan (ties go to the lower slot).
static inline void find_next() {
    machine_time next = scheduler_slot_time[0];
    int slot = 0;
#pragma GCC unroll 8
    for (int i = 1; i < EV_COUNT; i++) {
        if (scheduler_slot_time[i] < next) {
            next = scheduler_slot_time[i];
            slot = i;
        }
    }
    scheduler_next_time = next;
    scheduler_next_slot = slot;
}

void scheduler_rescan() {
    find_next();
    update_attention();
}

void scheduler_reset(machine_time pit_ticks, machine_time io_ticks, const event_handler (&handlers)[EV_COUNT]) {
    clock_now = 0;
    for (int i = 0; i < EV_COUNT; i++) {
        scheduler_slot_time[i] = NEVER;
        handlers_[i] = handlers[i];
    }
    scheduler_host_time = NEVER;
    host_handler_ = nullptr;
    clock_pit_ticks = pit_ticks;
    clock_io_ticks = io_ticks;
    scheduler_dispatching = false;
    scheduler_rescan();
}

machine_time scheduled(event_slot slot) { return scheduler_slot_time[slot]; }

void schedule_host(event_handler handler, machine_time t) {
    host_handler_ = handler;
    scheduler_host_time = handler ? t : NEVER;
    update_attention();
}

// The events due come first, each pass with the attention on the events
// alone (an event's own changes wait for its end, then the scan); then an
// interrupt that waits is delivered, and its handler, with IF down, keeps
// that attention right: clock_due says whether anything came due meanwhile.
void machine_service() {
    for (;;) {
        while (clock_now >= clock_due) {
            machine_time t = scheduler_next_time;
            if (t <= clock_now && t <= scheduler_host_time) {
                int slot = scheduler_next_slot;
                scheduler_slot_time[slot] = NEVER;
                scheduler_dispatching = true;
                handlers_[slot](t);
                scheduler_dispatching = false;
                find_next();
            } else if (scheduler_host_time <= clock_now) {
                machine_time h = scheduler_host_time;
                scheduler_host_time = NEVER;
                host_handler_(h); // it schedules its next one itself
            }
            attend_events();
        }
        if (!cpu_interrupt_waiting()) return;
        cpu_deliver();
    }
}
