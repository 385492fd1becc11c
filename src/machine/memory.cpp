// The emulated PC-98's 1 MiB of real-mode memory, and the far heap's blocks
// kept beside it (no header in the memory itself).
#include "machine/memory.h"
#include <cstring>

uint8_t machine_ram[MEMORY_BYTES];
far_heap_state far_heap;

void memory_reset(uint8_t bios_flag, uint32_t far_heap_bytes) {
    std::memset(machine_ram, 0, sizeof machine_ram);
    machine_ram[BIOS_FLAG_ADDRESS] = bios_flag;
    if (far_heap_bytes > FAR_HEAP_MAX) far_heap_bytes = FAR_HEAP_MAX;
    far_heap.paragraphs = far_heap_bytes >> 4;
    far_heap.first_paragraph = (CONVENTIONAL_END >> 4) - far_heap.paragraphs;
    far_heap.count = 0;
}

// The free gap before block 'i' (i == count: the gap at the arena's end).
static void gap_before(int i, uint32_t* start, uint32_t* length) {
    uint32_t begin = i == 0 ? far_heap.first_paragraph
                            : far_heap.used[i - 1].paragraph + far_heap.used[i - 1].paragraphs;
    uint32_t end = i == far_heap.count ? far_heap.first_paragraph + far_heap.paragraphs
                                       : far_heap.used[i].paragraph;
    *start = begin;
    *length = end - begin;
}

uint32_t far_heap_alloc(uint32_t bytes) {
    if (bytes == 0 || far_heap.count == FAR_HEAP_MAX_BLOCKS) return 0;
    uint32_t need = uint32_t((uint64_t(bytes) + 15) >> 4);
    for (int i = 0; i <= far_heap.count; i++) {
        uint32_t start, length;
        gap_before(i, &start, &length);
        if (length < need) continue;
        for (int j = far_heap.count; j > i; j--) far_heap.used[j] = far_heap.used[j - 1];
        far_heap.used[i] = {start, need};
        far_heap.count++;
        return start;
    }
    return 0;
}

void far_heap_free(uint32_t paragraph) {
    for (int i = 0; i < far_heap.count; i++) {
        if (far_heap.used[i].paragraph != paragraph) continue;
        for (int j = i; j + 1 < far_heap.count; j++) far_heap.used[j] = far_heap.used[j + 1];
        far_heap.count--;
        return;
    }
}

uint32_t far_heap_largest() {
    if (far_heap.count == FAR_HEAP_MAX_BLOCKS) return 0;
    uint32_t best = 0;
    for (int i = 0; i <= far_heap.count; i++) {
        uint32_t start, length;
        gap_before(i, &start, &length);
        if (length > best) best = length;
    }
    return best << 4;
}
