// PLACEHOLDER: far heap.
#include "platform/farmem.h"
far_ptr farmalloc(uint32_t) { return {0, 0}; }
void farfree(far_ptr) {}
uint32_t farcoreleft() { return 0; }
far_ptr far_add(far_ptr p, uint32_t n) { uint32_t l = far_linear(p) + n; return {uint16_t(l >> 4), uint16_t(l & 15)}; }
uint8_t* far_host(far_ptr) { return nullptr; }
