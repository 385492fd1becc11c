// The PC-9801-86 board's PCM part: rates per index, FIFO status, reset, lost bytes, underrun hold.
#include <gtest/gtest.h>
#include "machine/machine.h"
#include "platform/ports.h"
#include "support/machine_fixture.h"

namespace {

struct Pcm86 : MachineTest {
    void fill(uint32_t bytes, uint8_t value = 0) {
        for (uint32_t i = 0; i < bytes; i++) outp(0xA46C, value);
    }
    void reset_fifo(uint8_t rate_index) {
        outp(0xA468, uint8_t(rate_index | 0x08));
        outp(0xA468, rate_index);
    }
    std::vector<int16_t> frames() {
        std::vector<int16_t> all;
        for (const pcm_block& b : machine_sound_log().pcm) all.insert(all.end(), b.frames.begin(), b.frames.end());
        return all;
    }
};

// Frames taken in one emulated second of play: the index's rate, rounded down.
TEST_F(Pcm86, RatePerIndex) {
    const uint32_t per_second[8] = {44100, 33075, 22050, 16537, 11025, 8268, 5512, 4134};
    // 44100 Hz divided by 1, 4/3, 2, 8/3, 4, 16/3, 8, 32/3: periods in 1/132300 s
    const uint64_t THIRDS[8] = {3, 4, 6, 8, 12, 16, 24, 32};
    for (int index = 0; index < 8; index++) {
        boot();
        outp(0xA46A, 0x32);
        reset_fifo(uint8_t(index));
        outp(0xA468, uint8_t(0x80 | index));
        machine_time start = machine_now();
        machine_run_until(start + TICKS_PER_SECOND - machine_io_ticks()); // the write's access time counts
        EXPECT_EQ(machine_pcm86_frames_played(), per_second[index]) << "index " << index;
        ASSERT_FALSE(machine_sound_log().pcm.empty());
        EXPECT_EQ(machine_sound_log().pcm[0].period, THIRDS[index] * TICKS_PER_132300HZ)
            << "index " << index;
    }
}

TEST_F(Pcm86, StatusEmptyThenFullAndTheLostByte) {
    reset_fifo(0);
    EXPECT_EQ(inp(0xA466), 0x40);
    fill(1);
    EXPECT_EQ(inp(0xA466), 0x00);
    fill(32766);
    EXPECT_EQ(inp(0xA466), 0x00);
    EXPECT_EQ(machine_pcm86_fifo_bytes(), 32767u);
    fill(1);
    EXPECT_EQ(inp(0xA466), 0x80);
    EXPECT_EQ(machine_pcm86_bytes_lost(), 0u);
    fill(3);
    EXPECT_EQ(machine_pcm86_fifo_bytes(), 32768u);
    EXPECT_EQ(machine_pcm86_bytes_lost(), 3u);
}

TEST_F(Pcm86, ResetEmptiesTheFifoAndControlReadsBack) {
    fill(1000);
    outp(0xA468, 0x0C);
    EXPECT_EQ(inp(0xA468), 0x0C);
    fill(10); // ignored while reset is held
    EXPECT_EQ(inp(0xA466), 0x40);
    outp(0xA468, inp(0xA468) & 0xF7);
    EXPECT_EQ(inp(0xA468), 0x04);
    fill(10);
    EXPECT_EQ(machine_pcm86_fifo_bytes(), 10u);
    outp(0xA46A, 0x72);
    EXPECT_EQ(inp(0xA46A), 0x72);
}

// 16-bit frames are left high, left low, right high, right low; when the
// FIFO runs short the DAC holds the last frame.
TEST_F(Pcm86, SixteenBitFramesAndUnderrunHold) {
    outp(0xA46A, 0x32);
    reset_fifo(0);
    const uint8_t bytes[] = {0x12, 0x34, 0xFE, 0xDC, 0x80, 0x00, 0x7F, 0xFF, 0x55};
    for (uint8_t b : bytes) outp(0xA46C, b);
    outp(0xA468, 0x80);
    machine_run_until(machine_now() + 5 * TICKS_PER_132300HZ * 3);
    std::vector<int16_t> f = frames();
    ASSERT_EQ(f.size(), 10u);
    const int16_t want[10] = {0x1234, int16_t(0xFEDC), int16_t(0x8000), 0x7FFF, int16_t(0x8000),
                              0x7FFF, int16_t(0x8000), 0x7FFF, int16_t(0x8000), 0x7FFF};
    for (int i = 0; i < 10; i++) EXPECT_EQ(f[size_t(i)], want[i]) << i;
    EXPECT_EQ(machine_pcm86_underruns(), 3u);
    EXPECT_EQ(machine_pcm86_fifo_bytes(), 1u); // the odd byte waits for a whole frame
}

TEST_F(Pcm86, DacModesPickWidthAndChannels) {
    struct dac_case {
        uint8_t mode;
        uint8_t bytes[4];
        int16_t left, right;
        uint32_t used;
    };
    const dac_case cases[] = {
        {0x72, {0x40, 0xC0, 0, 0}, 0x4000, -0x4000, 2}, // 8-bit both: signed bytes
        {0x62, {0x40, 0, 0, 0}, 0x4000, 0, 1},          // 8-bit left only
        {0x52, {0x40, 0, 0, 0}, 0, 0x4000, 1},          // 8-bit right only
        {0x22, {0x12, 0x34, 0, 0}, 0x1234, 0, 2},       // 16-bit left only
    };
    for (const dac_case& c : cases) {
        boot();
        outp(0xA46A, c.mode);
        reset_fifo(0);
        for (uint8_t b : c.bytes) outp(0xA46C, b);
        outp(0xA468, 0x80);
        machine_run_until(machine_now() + 3 * TICKS_PER_132300HZ);
        std::vector<int16_t> f = frames();
        ASSERT_EQ(f.size(), 2u) << int(c.mode);
        EXPECT_EQ(f[0], c.left) << int(c.mode);
        EXPECT_EQ(f[1], c.right) << int(c.mode);
        EXPECT_EQ(machine_pcm86_fifo_bytes(), 4 - c.used) << int(c.mode);
    }
}

TEST_F(Pcm86, AttenuatorZeroIsUnityAndStepsQuieten) {
    outp(0xA46A, 0x32);
    outp(0xA466, 0xA0);
    reset_fifo(0);
    for (uint8_t b : {0x40, 0x00, 0x40, 0x00}) outp(0xA46C, b);
    outp(0xA466, 0xA4); // before play: attenuation 4 applies to the frames
    outp(0xA468, 0x80);
    machine_run_until(machine_now() + 3 * TICKS_PER_132300HZ);
    std::vector<int16_t> f = frames();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_LT(f[0], 0x4000 / 3);
    EXPECT_GT(f[0], 0x4000 / 5);
    outp(0xA466, 0x44); // another attenuator's select: PCM stays as it was
}

TEST_F(Pcm86, StoppingEndsTheFrames) {
    outp(0xA46A, 0x32);
    reset_fifo(0);
    outp(0xA468, 0x80);
    machine_run_until(machine_now() + TICKS_PER_SECOND / 100);
    outp(0xA468, 0x00);
    uint64_t n = machine_pcm86_frames_played();
    machine_run_until(machine_now() + TICKS_PER_SECOND / 100);
    EXPECT_EQ(machine_pcm86_frames_played(), n);
}

std::vector<machine_time> pumped;
void record_pump(machine_time now) {
    pumped.push_back(now);
    sound_log out;
    machine_sound_log().drain(now, out);
}

// A status read costs its access and nothing more, full or not; the
// program's idle runs to the next frame, past the renderer's pump.
TEST_F(Pcm86, FullStatusReadCostsOneAccessAndIdleRunsToTheFrame) {
    machine_set_pump(record_pump, TICKS_PER_SECOND / 1000);
    outp(0xA46A, 0x32);
    reset_fifo(0);
    fill(32768);
    machine_time before = machine_now();
    EXPECT_EQ(inp(0xA466), 0x80);
    EXPECT_EQ(machine_now(), before + machine_io_ticks());
    EXPECT_EQ(inp(0xA466), 0x80) << "not playing: nothing takes a frame";
    outp(0xA468, 0x80);
    machine_time play = machine_now() - machine_io_ticks();
    EXPECT_EQ(inp(0xA466), 0x80);
    cpu_idle();
    EXPECT_EQ(machine_now(), play + 3 * TICKS_PER_132300HZ);
    EXPECT_EQ(inp(0xA466), 0x00);
    machine_set_pump(nullptr, 0);
}

// The pump runs every period of emulated time and may drain the log.
TEST_F(Pcm86, PumpRunsEveryPeriod) {
    pumped.clear();
    machine_time period = TICKS_PER_SECOND / 100;
    machine_set_pump(record_pump, period);
    outp(0xA46A, 0x32);
    outp(0xA468, 0x80);
    machine_run_until(TICKS_PER_SECOND / 2);
    ASSERT_EQ(pumped.size(), 50u);
    for (size_t i = 0; i < pumped.size(); i++) EXPECT_EQ(pumped[i], (i + 1) * period);
    machine_set_pump(nullptr, 0);
    machine_run_until(TICKS_PER_SECOND);
    EXPECT_EQ(pumped.size(), 50u);
}

// Without a pump the log does not grow without bound: the oldest frames go.
TEST_F(Pcm86, LogIsCappedWithoutAPump) {
    outp(0xA46A, 0x32);
    machine_time play = machine_now();
    outp(0xA468, 0x80);
    machine_run_until(play + 30 * TICKS_PER_SECOND); // 1.3 million frames, 2.6 million samples
    size_t samples = 0;
    for (const pcm_block& b : machine_sound_log().pcm) samples += b.frames.size();
    EXPECT_LE(samples, SOUND_LOG_CAP + 2);
    EXPECT_GT(samples, 0u);
    EXPECT_EQ(machine_pcm86_frames_played(), 30u * 44100u);
}

TEST_F(Pcm86, BoardAbsentOrOtherId) {
    boot("pcm86=off");
    EXPECT_EQ(inp(0xA460), 0xFF);
    EXPECT_EQ(inp(0xA466), 0xFF);
    outp(0xA46C, 1);
    EXPECT_EQ(machine_pcm86_fifo_bytes(), 0u);
    boot("pcm86=0x5F");
    EXPECT_EQ(inp(0xA460), 0x5F);
    outp(0xA460, 1);
    EXPECT_EQ(inp(0xA460), 0x5F);
}

} // namespace
