// Emulated time: one 64-bit count of ticks, chosen so that every clock of the
// machine is a whole number of ticks.
#pragma once
#include <cstdint>

using machine_time = uint64_t;

// 2^15 * 3^3 * 5^2 * 7^2 * 13: the least common multiple of the 8253's two input
// clocks (2,457,600 and 1,996,800 Hz) and 132,300 Hz, of which every PC-9801-86
// frame period (44100 Hz divided by 1, 4/3, 2, 8/3, 4, 16/3, 8, 32/3) is a multiple.
constexpr machine_time TICKS_PER_SECOND = 14'089'420'800ull;
constexpr machine_time TICKS_PER_PIT_CLOCK_5MHZ = TICKS_PER_SECOND / 2'457'600; // 5733
constexpr machine_time TICKS_PER_PIT_CLOCK_8MHZ = TICKS_PER_SECOND / 1'996'800; // 7056
constexpr machine_time TICKS_PER_132300HZ = TICKS_PER_SECOND / 132'300;         // 106496
static_assert(TICKS_PER_SECOND % 2'457'600 == 0 && TICKS_PER_SECOND % 1'996'800 == 0 &&
              TICKS_PER_SECOND % 132'300 == 0);
