// The emulated PC-98's real-mode memory: 1 MiB.
// Modelled: linear addresses wrapping at 1 MiB, the BIOS byte at 0000:0501.
// Not modelled: the vector table and work area as bytes (the processor side
// keeps its own), EMS, XMS. How DOS shares out conventional memory (the far
// heap) is the platform's (platform/farmem.cpp).
#pragma once
#include <cstdint>

constexpr uint32_t MEMORY_BYTES = 0x100000;          // the 8086's 1 MiB address space
constexpr uint32_t CONVENTIONAL_END = 0xA0000;       // 640 KiB: text VRAM starts at A000:0000
constexpr uint32_t BIOS_FLAG_ADDRESS = 0x501;        // 0000:0501, BIOS_FLAG: bit 7 = 8 MHz-class timer clock

// The memory itself. Linear addresses wrap at 1 MiB, as on the 8086.
extern uint8_t machine_ram[MEMORY_BYTES];

// Cleared, with the BIOS byte set, as at power-on.
void memory_reset(uint8_t bios_flag);
