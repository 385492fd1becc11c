// The emulated PC-98's real-mode memory: 1 MiB, and the far heap's arena in it.
// Modelled: linear addresses wrapping at 1 MiB, the BIOS byte at 0000:0501, a
// first-fit heap of whole paragraphs below 640 KiB. Not modelled: the vector
// table and work area as bytes (the processor side keeps its own), EMS, XMS.
#pragma once
#include <cstdint>

constexpr uint32_t MEMORY_BYTES = 0x100000;          // the 8086's 1 MiB address space
constexpr uint32_t CONVENTIONAL_END = 0xA0000;       // 640 KiB: text VRAM starts at A000:0000
constexpr uint32_t BIOS_FLAG_ADDRESS = 0x501;        // 0000:0501, BIOS_FLAG: bit 7 = 8 MHz-class timer clock
// The lowest 64 KiB hold the vector table, the BIOS work area, DOS and the
// program itself; the far heap may take the rest of conventional memory.
constexpr uint32_t FAR_HEAP_MAX = CONVENTIONAL_END - 0x10000; // 576 KiB
// 480 KiB free: a PC-9821 with MS-DOS 5 high-loaded and a few drivers leaves
// about that much to a small program's far heap.
constexpr uint32_t FAR_HEAP_DEFAULT = 480 * 1024;

// The memory itself. Linear addresses wrap at 1 MiB, as on the 8086.
extern uint8_t machine_ram[MEMORY_BYTES];

void memory_reset(uint8_t bios_flag, uint32_t far_heap_bytes);

// The far heap: an arena of whole paragraphs that ends at 640 KiB. Blocks
// are paragraph-aligned (offset 0) and first-fit; there is no block header in
// the emulated memory, so a block of n bytes costs exactly ceil(n/16) paragraphs.
constexpr int FAR_HEAP_MAX_BLOCKS = 256;

struct far_block {
    uint32_t paragraph;  // first paragraph of the block
    uint32_t paragraphs; // its length
};

struct far_heap_state {
    uint32_t first_paragraph;            // the arena's first paragraph
    uint32_t paragraphs;                 // the arena's size
    int count;                           // blocks in use, sorted by address
    far_block used[FAR_HEAP_MAX_BLOCKS]; // the blocks in use
};
extern far_heap_state far_heap;

// The first paragraph of a new block of 'bytes', or 0 when none is free (the
// arena never starts at paragraph 0). 0 bytes get nothing.
uint32_t far_heap_alloc(uint32_t bytes);
// Releases the block that starts at 'paragraph'; anything else is ignored.
void far_heap_free(uint32_t paragraph);
// The largest block that one far_heap_alloc can get, in bytes.
uint32_t far_heap_largest();
