// The far heap and far pointers, on the emulated machine's conventional memory.
#include "platform/farmem.h"
#include "machine/memory.h"

// Blocks start at offset 0 of their own paragraph, so a block's pointer is
// already normalised and 'farfree' knows it by its segment.
far_ptr farmalloc(uint32_t nbytes) {
    uint32_t paragraph = far_heap_alloc(nbytes);
    return {uint16_t(paragraph), 0};
}

void farfree(far_ptr p) {
    if (p.off == 0) far_heap_free(p.seg);
}

uint32_t farcoreleft() { return far_heap_largest(); }

// Huge-pointer arithmetic: the result is normalised (offset 0..15), and like
// the 8086's addressing it wraps at 1 MiB.
far_ptr far_add(far_ptr p, uint32_t n) {
    uint32_t linear = (far_linear(p) + n) & (MEMORY_BYTES - 1);
    return {uint16_t(linear >> 4), uint16_t(linear & 15)};
}

// The emulated memory is one host array, so a block longer than 64 KiB is
// contiguous in the host as well.
uint8_t* far_host(far_ptr p) { return machine_ram + (far_linear(p) & (MEMORY_BYTES - 1)); }
