// The far heap in conventional memory, huge-pointer arithmetic and the BIOS byte.
#include <gtest/gtest.h>
#include "machine/machine.h"
#include "platform/farmem.h"
#include "platform/ports.h"
#include "support/machine_fixture.h"

namespace {

struct Farmem : MachineTest {};

TEST_F(Farmem, DefaultHeapAndConfiguredSizes) {
    EXPECT_EQ(farcoreleft(), 491520u);
    const uint32_t sizes[] = {0, 16, 65536, 100000, 589824};
    // Each boot starts a machine with that heap size. The sizes are whole multiples of 16 (100000
    // is 6250 * 16), so each comes back unchanged.
    for (uint32_t size : sizes) {
        std::string item = "farheap=" + std::to_string(size);
        boot(item.c_str());
        EXPECT_EQ(farcoreleft(), size / 16 * 16) << size;
    }
}

// What farcoreleft names, one farmalloc gets; the block lies below 640 KiB.
TEST_F(Farmem, CoreleftIsOneAllocation) {
    uint32_t left = farcoreleft();
    far_ptr p = farmalloc(left);
    ASSERT_FALSE(far_is_null(p));
    // The heap ends exactly at 640 KiB: with the default 491520 bytes the block starts at 0x28000,
    // and 0x28000 + 0x78000 = 0xA0000.
    EXPECT_EQ(far_linear(p) + left, 0xA0000u);
    EXPECT_EQ(farcoreleft(), 0u);
    EXPECT_TRUE(far_is_null(farmalloc(1)));
    farfree(p);
    EXPECT_EQ(farcoreleft(), left);
    // The heap is whole again here, so one byte too many is what makes this fail; a request for 0
    // bytes gets null even with room to spare.
    EXPECT_TRUE(far_is_null(farmalloc(left + 1)));
    EXPECT_TRUE(far_is_null(farmalloc(0)));
}

// The three blocks leave a tail of 91520 bytes. Freeing b opens a gap of 200000, and farcoreleft
// reports that gap, not the sum of 291520. The 150000 bytes of d fit only there, so d lands at b's
// address; the 50000 left over are less than the tail, which counts again. Once a, c and d are
// freed, the gaps must merge back into one.
TEST_F(Farmem, FreedGapsAreReusedAndLargestGapCounts) {
    far_ptr a = farmalloc(100000);
    far_ptr b = farmalloc(200000);
    far_ptr c = farmalloc(100000);
    ASSERT_FALSE(far_is_null(a) || far_is_null(b) || far_is_null(c));
    EXPECT_EQ(far_linear(b), far_linear(a) + 100000);
    uint32_t tail = farcoreleft();
    EXPECT_EQ(tail, 491520u - 400000u);
    farfree(b);
    EXPECT_EQ(farcoreleft(), 200000u);
    far_ptr d = farmalloc(150000);
    EXPECT_EQ(far_linear(d), far_linear(b));
    EXPECT_EQ(farcoreleft(), tail);
    farfree(a);
    farfree(c);
    farfree(d);
    EXPECT_EQ(farcoreleft(), 491520u);
}

// Huge pointers: the offset runs past 0xFFFF into the next 64 KiB, the result is normalised.
TEST_F(Farmem, HugePointerArithmetic) {
    struct add_case {
        far_ptr p;
        uint32_t n;
        far_ptr want;
    };
    // For example, 0x2000:0x0000 is linear 0x20000; adding 0x12345 gives 0x32345, which normalises
    // to 0x3234:0x0005.
    const add_case cases[] = {
        {{0x1000, 0xFFF0}, 0x10, {0x2000, 0x0000}},
        {{0x1000, 0xFFFF}, 1, {0x2000, 0x0000}},
        {{0x1234, 0x0005}, 0, {0x1234, 0x0005}},
        {{0x1234, 0x0025}, 0, {0x1234, 0x0025}},
        {{0x2000, 0x0000}, 0x12345, {0x3234, 0x0005}},
        {{0xFFFF, 0x000F}, 1, {0x0000, 0x0000}}, // the 8086 wraps at 1 MiB
    };
    for (const add_case& c : cases) {
        far_ptr r = far_add(c.p, c.n);
        // Compared as linear addresses, since many segment:offset pairs name the same byte.
        EXPECT_EQ(far_linear(r), far_linear(c.want)) << std::hex << c.p.seg << ":" << c.p.off << " + " << c.n;
        // Adding 0 is exempt from the offset check: the case 0x1234:0x0025 has an offset above 15
        // to begin with.
        if (c.n) {
            EXPECT_LT(r.off, 16u);
        }
    }
}

TEST_F(Farmem, BlockLongerThan64KiBIsContiguous) {
    far_ptr p = farmalloc(200000);
    ASSERT_FALSE(far_is_null(p));
    uint8_t* host = far_host(p);
    // The last step reaches 196752, past three times 64 KiB (196608), so a pointer that wrapped
    // within its segment would show up. The odd stride also varies the offset within a paragraph.
    for (uint32_t i = 0; i < 200000; i += 4099) {
        far_host(far_add(p, i))[0] = uint8_t(i);
        EXPECT_EQ(host[i], uint8_t(i));
        EXPECT_EQ(far_host(far_add(p, i)), host + i);
    }
    EXPECT_EQ(host, machine_memory() + far_linear(p));
}

TEST_F(Farmem, BiosByteFromTheConfiguration) {
    EXPECT_EQ(peekb(0x0000, 0x0501), 0x00);
    boot("bios0501=0x88");
    EXPECT_EQ(peekb(0x0000, 0x0501), 0x88);
    // 0x0050 * 16 + 0x0001 = 0x0501.
    EXPECT_EQ(peekb(0x0050, 0x0001), 0x88); // the same byte through another segment
    boot("pc9801-beep");
    EXPECT_EQ(peekb(0, 0x501), 0x80);
}

} // namespace
