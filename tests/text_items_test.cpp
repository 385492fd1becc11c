// The items of the LURVIK_* texts and their seconds: one cutting, one exact reading.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "machine/text_items.h"

namespace {

// One more item comes back than there are separators, so empty text gives one empty item and ","
// gives two. Only the separator passed in cuts: with ';' the comma in "C=/y,z" stays.
TEST(TextItems, CutAtEverySeparatorKeepingEmptyItems) {
    struct split_case {
        const char* text;
        char separator;
        std::vector<std::string> items;
    } cases[] = {
        {"", ',', {""}},
        {"a", ',', {"a"}},
        {"a,b", ',', {"a", "b"}},
        {"a,,b", ',', {"a", "", "b"}},
        {",a", ',', {"", "a"}},
        {"a,", ',', {"a", ""}},
        {",", ',', {"", ""}},
        {"A=/x;C=/y,z", ';', {"A=/x", "C=/y,z"}},
        {"0x88+0x188", '+', {"0x88", "0x188"}},
    };
    for (const split_case& c : cases) {
        std::vector<std::string> got;
        // The string constructor that takes a view is explicit, so emplace_back compiles here
        // where push_back would not.
        for (std::string_view item : split_items(c.text, c.separator)) got.emplace_back(item);
        EXPECT_EQ(got, c.items) << '"' << c.text << '"';
    }
}

TEST(TextItems, SecondsAreExactTicksRoundedDown) {
    // S / 1000 is an integer division, so the expected value drops its .8 just as the parser must,
    // while S / 2 and S / 100 come out whole.
    constexpr machine_time S = TICKS_PER_SECOND;
    struct seconds_case {
        const char* text;
        bool ok;
        // Compared only when ok is true; the zeros in the refused rows are never checked.
        machine_time ticks;
    } cases[] = {
        {"0", true, 0},
        {"0.5", true, S / 2},
        {"1.", true, S},
        {".5", true, S / 2},
        {"1.5", true, S + S / 2},
        {"0.01", true, S / 100},                 // a hundredth is a whole number of ticks
        {"0.001", true, S / 1000},               // 14089420.8 ticks: the fraction is dropped
        {"0.0536", true, 755192954},             // 755192954.88
        {"0.000000000071", true, 1},             // 1.0003 ticks
        {"0.000000000070", true, 0},             // 0.986: below one tick
        {"0.999999999999", true, S - 1},
        {"007", true, 7 * S},
        {"10000000", true, 10'000'000 * S},
        {"1000000000", true, SECONDS_WHOLE_MAX * S},
        {"1000000000.999999999999", true, SECONDS_WHOLE_MAX * S + S - 1},
        {"0.0000000000001", false, 0},           // a thirteenth digit
        {"1000000001", false, 0},                // beyond 64 bits of ticks soon after
        {"99999999999999999999999", false, 0},   // would overflow
        {"", false, 0},
        {".", false, 0},
        {"1..5", false, 0},
        {"1.5.", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {" 1", false, 0},
        {"1e3", false, 0},
        {"0x10", false, 0},
        {"0X10", false, 0},
        {"1.x", false, 0},
    };
    for (const seconds_case& c : cases) {
        // No row expects 12345, so a parse that reports success without storing a result fails
        // even for "0", which a start value of zero would hide.
        machine_time ticks = 12345;
        EXPECT_EQ(parse_seconds(c.text, &ticks), c.ok) << '"' << c.text << '"';
        // For refused text only the return value is tested, which leaves open what ticks then
        // holds.
        if (c.ok) {
            EXPECT_EQ(ticks, c.ticks) << '"' << c.text << '"';
        }
    }
}

} // namespace
