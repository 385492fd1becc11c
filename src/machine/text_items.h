// The items of the LURVIK_* texts and the seconds in them: one reading for every parser.
#pragma once
#include <string_view>
#include <vector>
#include "machine/time.h"

// 'text' cut at every 'separator', nothing dropped: "a,,b" gives "a", "",
// "b"; a separator at either end gives an empty first or last item; ""
// gives one empty item. The views point into 'text'. Each parser says for
// itself what an empty item means.
std::vector<std::string_view> split_items(std::string_view text, char separator);

constexpr machine_time SECONDS_WHOLE_MAX = 1'000'000'000; // keeps the ticks inside 64 bits
constexpr size_t SECONDS_FRACTION_DIGITS = 12;            // a tick is 71 ps: the 11th digit still counts
// Seconds as "S", "S.", ".F" or "S.F" (decimal digits only; S at most
// SECONDS_WHOLE_MAX, F at most SECONDS_FRACTION_DIGITS digits) into ticks,
// exactly and with no floating point: S * TICKS_PER_SECOND plus the
// fraction's ticks rounded down, so that a time never lands after the one
// written. True with '*out' set, or false. Each caller bounds the value.
bool parse_seconds(std::string_view text, machine_time* out);
