// Sample loading and conversion to 8-bit levels; rate reduction and doubling.
#pragma once
#include <cstdint>
#include "platform/dosfile.h"
#include "platform/farmem.h"

void load_levels(dos_file* stream, uint16_t channels, uint16_t bits_per_sample,
                 uint32_t load_count, int doubling, far_ptr level_buffer);

struct doubling_plan {
    int doubling;       // 0 or 1
    uint32_t load_rate; // rate of the levels as loaded
};
doubling_plan plan_doubling(uint32_t file_rate, int16_t method);

struct reduction {
    uint32_t count;     // levels to play
    uint32_t play_rate; // rate to hand to the engine
};
reduction reduce_rate(far_ptr level_buffer, uint32_t load_count, uint32_t load_rate,
                      int16_t method);
