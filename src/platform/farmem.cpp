// The far heap and far pointers, on the emulated machine's conventional memory.
// The heap is DOS's arena: whole paragraphs that end at 640 KiB, as large as
// the machine's configuration leaves free (LURVIK_MACHINE's farheap=). Its
// blocks are kept here beside the memory, with no header in the memory itself.
#include "platform/farmem.h"
#include <cstring>
#include "machine/config.h"
#include "machine/machine.h"
#include "machine/memory.h"

namespace {

// Blocks are paragraph-aligned (offset 0) and first-fit; with no block header
// in the emulated memory a block of n bytes costs exactly ceil(n/16) paragraphs.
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

far_heap_state heap;
uint32_t heap_boot; // the machine's boot that 'heap' was laid out for; 0: none yet (no arena)

// The arena as the machine's last boot left it: empty, of the configured size.
far_heap_state& arena() {
    if (heap_boot != machine_boot_count()) {
        heap_boot = machine_boot_count();
        uint32_t bytes = machine_configuration().far_heap;
        if (bytes > FAR_HEAP_MAX) bytes = FAR_HEAP_MAX;
        heap.paragraphs = bytes >> 4;
        heap.first_paragraph = (CONVENTIONAL_END >> 4) - heap.paragraphs;
        heap.count = 0;
    }
    return heap;
}

// The free gap before block 'i' (i == count: the gap at the arena's end).
void gap_before(const far_heap_state& h, int i, uint32_t* start, uint32_t* length) {
    uint32_t begin = i == 0 ? h.first_paragraph : h.used[i - 1].paragraph + h.used[i - 1].paragraphs;
    uint32_t end = i == h.count ? h.first_paragraph + h.paragraphs : h.used[i].paragraph;
    *start = begin;
    *length = end - begin;
}

// The first paragraph of a new block of 'bytes', or 0 when none is free (the
// arena never starts at paragraph 0). 0 bytes get nothing.
uint32_t heap_alloc(uint32_t bytes) {
    far_heap_state& h = arena();
    if (bytes == 0 || h.count == FAR_HEAP_MAX_BLOCKS) return 0;
    uint32_t need = uint32_t((uint64_t(bytes) + 15) >> 4);
    for (int i = 0; i <= h.count; i++) {
        uint32_t start, length;
        gap_before(h, i, &start, &length);
        if (length < need) continue;
        for (int j = h.count; j > i; j--) h.used[j] = h.used[j - 1];
        h.used[i] = {start, need};
        h.count++;
        return start;
    }
    return 0;
}

// Releases the block that starts at 'paragraph'; anything else is ignored.
void heap_free(uint32_t paragraph) {
    far_heap_state& h = arena();
    for (int i = 0; i < h.count; i++) {
        if (h.used[i].paragraph != paragraph) continue;
        for (int j = i; j + 1 < h.count; j++) h.used[j] = h.used[j + 1];
        h.count--;
        return;
    }
}

// The largest block that one heap_alloc can get, in bytes.
uint32_t heap_largest() {
    far_heap_state& h = arena();
    if (h.count == FAR_HEAP_MAX_BLOCKS) return 0;
    uint32_t best = 0;
    for (int i = 0; i <= h.count; i++) {
        uint32_t start, length;
        gap_before(h, i, &start, &length);
        if (length > best) best = length;
    }
    return best << 4;
}

} // namespace

// Blocks start at offset 0 of their own paragraph, so a block's pointer is
// already normalised and 'farfree' knows it by its segment.
far_ptr farmalloc(uint32_t nbytes) {
    uint32_t paragraph = heap_alloc(nbytes);
    return {uint16_t(paragraph), 0};
}

void farfree(far_ptr p) {
    if (p.off == 0) heap_free(p.seg);
}

uint32_t farcoreleft() { return heap_largest(); }

// Huge-pointer arithmetic: the result is normalised (offset 0..15), and like
// the 8086's addressing it wraps at 1 MiB.
far_ptr far_add(far_ptr p, uint32_t n) {
    uint32_t linear = (far_linear(p) + n) & (MEMORY_BYTES - 1);
    return {uint16_t(linear >> 4), uint16_t(linear & 15)};
}

// The emulated memory is one host array, so a block longer than 64 KiB is
// contiguous in the host as well.
uint8_t* far_host(far_ptr p) { return machine_ram + (far_linear(p) & (MEMORY_BYTES - 1)); }

// The 'n' bytes from p on as runs of host memory, split where the address
// wraps at 1 MiB: copy(far bytes, offset into the caller's, length).
template <class F>
static void far_runs(far_ptr p, uint32_t n, F copy) {
    uint32_t at = far_linear(p) & (MEMORY_BYTES - 1);
    for (uint32_t done = 0; done < n; at = 0) {
        uint32_t run = n - done < MEMORY_BYTES - at ? n - done : MEMORY_BYTES - at;
        copy(machine_ram + at, done, run);
        done += run;
    }
}

void far_write(far_ptr to, const void* from, uint32_t n) {
    const uint8_t* bytes = static_cast<const uint8_t*>(from);
    far_runs(to, n, [&](uint8_t* far, uint32_t k, uint32_t run) { std::memcpy(far, bytes + k, run); });
}

void far_read(far_ptr from, void* to, uint32_t n) {
    uint8_t* bytes = static_cast<uint8_t*>(to);
    far_runs(from, n, [&](const uint8_t* far, uint32_t k, uint32_t run) { std::memcpy(bytes + k, far, run); });
}
