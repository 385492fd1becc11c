// The emulated clock and its event scheduler.
#include "machine/scheduler.h"
#include "machine/cpu.h"
#include "machine/devices.h"
#include "machine/machine.h"

machine_time clock_now;
machine_time clock_next_event = NEVER;
machine_time clock_attention = NEVER;
machine_time clock_due = NEVER;
machine_time clock_next_device = NEVER;
machine_time clock_io_ticks;
machine_time clock_pit_ticks;
machine_time clock_serviced;

machine_time scheduler_slot_time[EV_COUNT];

static void run_slot(int slot, machine_time t) {
    switch (slot) {
    case EV_PIT0: pit_event(0, t); break;
    case EV_PIT1: pit_event(1, t); break;
    case EV_PIT2: pit_event(2, t); break;
    case EV_PCM86: pcm86_event(t); break;
    case EV_KEYBOARD: keyboard_event(t); break;
    case EV_SCRIPT: script_event(t); break;
    case EV_PUMP: pump_event(t); break;
    }
}

static int next_slot; // the slot of 'clock_next_event'
bool scheduler_dispatching; // an event runs: its own schedule calls wait for the scan after it

// The earliest slot: a fixed, unrolled scan (ties go to the lower slot).
static inline void find_next_only() {
    machine_time next = scheduler_slot_time[0];
    int slot = 0;
#pragma GCC unroll 8
    for (int i = 1; i < EV_PUMP; i++) {
        if (scheduler_slot_time[i] < next) {
            next = scheduler_slot_time[i];
            slot = i;
        }
    }
    clock_next_device = next;
    if (scheduler_slot_time[EV_PUMP] < next) {
        next = scheduler_slot_time[EV_PUMP];
        slot = EV_PUMP;
    }
    clock_next_event = next;
    next_slot = slot;
}

static void find_next() {
    find_next_only();
    update_attention();
}

void scheduler_reset(machine_time pit_ticks) {
    clock_now = 0;
    clock_serviced = 0;
    for (machine_time& t : scheduler_slot_time) t = NEVER;
    clock_pit_ticks = pit_ticks;
    clock_io_ticks = pit_ticks * IO_CLOCKS;
    scheduler_dispatching = false;
    find_next();
}

void scheduler_rescan() { find_next(); }

machine_time scheduled(event_slot slot) { return scheduler_slot_time[slot]; }

void machine_service() {
    for (;;) {
        clock_serviced = clock_now;
        while (clock_next_event <= clock_now) {
            int slot = next_slot;
            machine_time t = clock_next_event;
            scheduler_slot_time[slot] = NEVER;
            scheduler_dispatching = true;
            run_slot(slot, t);
            scheduler_dispatching = false;
            find_next_only();
        }
        if (!cpu_interrupt_waiting()) break;
        cpu_deliver();
    }
    // Nothing waits: update_attention's answer, known here.
    clock_attention = clock_next_device;
    clock_due = clock_next_event;
}
