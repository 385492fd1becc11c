// The emulated PC-98's 1 MiB of real-mode memory.
#include "machine/memory.h"
#include <cstring>

uint8_t machine_ram[MEMORY_BYTES];

// Static storage starts zero: the first reset in a process has nothing to
// clear, and leaving the pages untouched spares a start-up 256 page faults
// (most runs use a few KiB of the 1 MiB).
static bool reset_before = false;

void memory_reset(uint8_t bios_flag) {
    if (reset_before) std::memset(machine_ram, 0, sizeof machine_ram);
    reset_before = true;
    machine_ram[BIOS_FLAG_ADDRESS] = bios_flag;
}
