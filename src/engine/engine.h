// The timer-driven output engine: one level per timer tick, beeper or SSG.
#pragma once
#include <cstdint>
#include "platform/farmem.h"

void engine_set_rate(uint16_t rate, int16_t method);
void engine_start(uint32_t count, far_ptr levels);
uint16_t engine_done();
void engine_stop();
void psg_write(uint8_t reg, uint8_t value);
