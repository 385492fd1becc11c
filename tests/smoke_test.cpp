// The build links and the executable runs.
#include <gtest/gtest.h>
#include "machine/time.h"

TEST(Smoke, TimeBaseHoldsEveryClock) {
    EXPECT_EQ(TICKS_PER_PIT_CLOCK_5MHZ, 5733u);
    EXPECT_EQ(TICKS_PER_PIT_CLOCK_8MHZ, 7056u);
}
