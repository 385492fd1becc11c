// The build links and the executable runs: a small file played through the
// default machine into a WAV file and through the beeper to nothing, its
// /i report, and the usage text, each with its status.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>
#include "machine/time.h"
#include "support/run_lurvik.h"
#include "support/sound_file.h"
#include "support/wave_bytes.h"

namespace {

// The two constants differ because the clocks do: 2,457,600 Hz times 5733 and 1,996,800 Hz times
// 7056 both give 14,089,420,800, so one tick rate counts either clock in whole ticks.
TEST(Smoke, TimeBaseHoldsEveryClock) {
    EXPECT_EQ(TICKS_PER_PIT_CLOCK_5MHZ, 5733u);
    EXPECT_EQ(TICKS_PER_PIT_CLOCK_8MHZ, 7056u);
}

constexpr int RATE = 11025;
// Divides evenly, to 2205 frames; the data size expected in the /i report below is this number.
constexpr int FRAMES = RATE / 5; // 0.2 s

// 0.2 s of a 440 Hz sine, 8-bit mono, as s.wav in a fresh folder.
struct SmokeRun : testing::Test {
    TempDir dir;
    void SetUp() override {
        Bytes samples;
        // Centred on 128, the zero level of 8-bit samples, the sine stays within 28 to 228 and
        // cannot wrap in a byte.
        for (int i = 0; i < FRAMES; i++)
            samples.push_back(uint8_t(std::lround(128 + 100 * std::sin(2 * M_PI * 440 * i / RATE))));
        dir.write("s.wav", WaveBytes().riff().fmt(1, 1, RATE, 8).data(samples).bytes());
    }
    // The program runs inside the temporary folder, so relative names in the arguments and in
    // LURVIK_OUT land there.
    LurvikRun run(const std::vector<std::string>& args, const std::string& out = "null") {
        return run_lurvik(args, LurvikOptions().in(dir.path()).with_env("LURVIK_CONSOLE=utf8")
                                    .with_env("LURVIK_OUT=" + out));
    }
};

TEST_F(SmokeRun, DefaultMachinePlaysIntoAWavFile) {
    LurvikRun r = run({"s.wav"}, "wav:out.wav");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Each status restores the saved cursor and overwrites the last one; the blanks after "played"
    // cover the tail of the longer "playing now".
    EXPECT_EQ(r.out, "\x1b[s\x1b[u [s.wav] ... playing now\x1b[u [s.wav] ... played      \n");
    SoundFile f = read_sound_file(dir.path() + "/out.wav");
    ASSERT_TRUE(f.opened) << f.error;
    EXPECT_EQ(f.rate, 44100);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.decoded, f.frames);
    // Multiplying first matters, as FRAMES / RATE alone is 0 in integers: 44100 * 2205 / 11025
    // gives 8820 frames, a lower bound.
    EXPECT_GE(f.frames, int64_t(44100) * FRAMES / RATE) << "the whole file";
    int peak = 0;
    for (int16_t s : f.samples) peak = std::max(peak, std::abs(int(s)));
    EXPECT_GT(peak, 1000) << "the sine is heard";
}

TEST_F(SmokeRun, BeeperPlaysToNothing) {
    LurvikRun r = run({"/beep", "s.wav"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Unlike the default machine's run, this one announces a load before it plays.
    EXPECT_EQ(r.out, "\x1b[s\x1b[u [s.wav] ... loading now\x1b[u [s.wav] ... playing now"
                     "\x1b[u [s.wav] ... played      \n");
    EXPECT_EQ(file_size(dir.path() + "/null"), -1) << "LURVIK_OUT=null writes no file";
}

TEST_F(SmokeRun, InfoReportsTheChunksAndFormat) {
    LurvikRun r = run({"/i", "s.wav"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Each line is sought by itself, so spacing counts but order does not.
    for (const char* line : {"Infomation [s.wav]:\n", "RIFF: WAVE \n", "[fmt ]:         16 \n",
                             "Channels:               1[ mono ] \n",
                             "SamplesPerSec:      11025    AvgBytePerSec:      11025 \n",
                             "BlockAlign:             1    BitsPerSample:          8 \n",
                             "[data]:       2205 \n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in:\n" << r.out;
}

TEST_F(SmokeRun, NoArgumentsPrintTheUsage) {
    LurvikRun r = run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(r.out.rfind("lurvik  Ver 1.50 : ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nUsage:\n     lurvik [Options] wavefilename [wavefilename...]\n"), std::string::npos)
        << r.out;
}

} // namespace
