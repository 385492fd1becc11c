// The emulated PC-98's 1 MiB of real-mode memory.
#include "machine/memory.h"
#include <cstring>

uint8_t machine_ram[MEMORY_BYTES];

void memory_reset(uint8_t bios_flag) {
    std::memset(machine_ram, 0, sizeof machine_ram);
    machine_ram[BIOS_FLAG_ADDRESS] = bios_flag;
}
