// The far heap and far pointers in the 640 KiB of conventional memory.
#pragma once
#include <cstdint>

struct far_ptr {
    uint16_t seg; // paragraph
    uint16_t off; // byte offset in the segment
};

inline bool far_is_null(far_ptr p) { return p.seg == 0 && p.off == 0; }
inline uint32_t far_linear(far_ptr p) { return (uint32_t(p.seg) << 4) + p.off; }

far_ptr farmalloc(uint32_t nbytes); // null pointer when no block of that size is free
void farfree(far_ptr p);
uint32_t farcoreleft();             // a size that one farmalloc can still get

far_ptr far_add(far_ptr p, uint32_t n); // huge-pointer arithmetic: n bytes further, normalised
// Copies between the program's own data and far memory, as Turbo C's
// movedata: 'n' bytes from p on, addressed as a huge pointer would (across
// every 64 KiB boundary, wrapping at 1 MiB).
void far_write(far_ptr to, const void* from, uint32_t n);
void far_read(far_ptr from, void* to, uint32_t n);
uint8_t* far_host(far_ptr p);           // where the byte at p lives in the host's memory (tests, benchmarks)
