// PLACEHOLDER: output engine.
#include "engine/engine.h"
void engine_set_rate(uint16_t, int16_t) {}
void engine_start(uint32_t, far_ptr) {}
uint16_t engine_done() { return 1; }
void engine_stop() {}
void psg_write(uint8_t, uint8_t) {}
