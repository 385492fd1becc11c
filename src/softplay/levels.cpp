// PLACEHOLDER: loading and reduction.
#include "softplay/levels.h"
void load_levels(dos_file*, uint16_t, uint16_t, uint32_t, int, far_ptr) {}
doubling_plan plan_doubling(uint32_t rate, int16_t) { return {0, rate}; }
reduction reduce_rate(far_ptr, uint32_t n, uint32_t r, int16_t) { return {n, r}; }
