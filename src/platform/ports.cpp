// The program's ports, vectors, interrupt flag and BIOS bytes, on the emulated PC-98.
#include "platform/ports.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/memory.h"

// The bus's path is inline: each is the access itself, not a call to it.
uint8_t inp(uint16_t port) { return bus_in(port); }
void outp(uint16_t port, uint8_t value) { bus_out(port, value); }

// Two short jumps of the processor: a few cycles, far below the 8253's clock,
// so no emulated time passes.
void io_recovery() {}

isr_t dos_getvect(uint8_t vector) { return cpu_get_vector(vector); }
void dos_setvect(uint8_t vector, isr_t isr) { cpu_set_vector(vector, isr); }

void disable() { cpu_set_if(false); }
void enable() { cpu_set_if(true); }

// HLT, in effect: an interrupt waiting is taken at once; otherwise time runs
// to the next event. With nothing scheduled, a millisecond passes, so that a
// loop that waits on nothing still sees time go by.
void cpu_idle() {
    if (clock_attention > clock_now) {
        if (clock_attention != NEVER)
            clock_now = clock_attention;
        else
            clock_now += TICKS_PER_SECOND / 1000;
    }
    machine_service();
}

uint8_t peekb(uint16_t segment, uint16_t offset) {
    return machine_ram[((uint32_t(segment) << 4) + offset) & (MEMORY_BYTES - 1)];
}
