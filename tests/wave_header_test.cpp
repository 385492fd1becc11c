// The header facts the host line and the rate refusal's line read of a file the program opened.
#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include "host/wave_header.h"
#include "support/wave_bytes.h"

namespace {

// Writes each table row out as a small WAVE file, reads its header through a fresh descriptor and
// compares the results with the row, whose text labels any failure.
struct Case {
    const char* what;
    Bytes file;
    // 0 where no complete fmt chunk gives a rate.
    uint32_t rate;
    // Bytes really present, not the size claimed: a claim of 0x7FFFFFFF over 100 bytes gives 100.
    // -1 means no length was found.
    int64_t data_bytes;
    // Whole seconds, rounded down: 88200 / (22050 * 2 channels * 2 bytes) = 1, while 100 bytes at
    // 11025 give 0. -1 when rate or length is missing.
    int64_t seconds;
};

} // namespace

TEST(WaveHeader, ReadsRateAndLengthWithoutMovingTheDescriptor) {
    const Case cases[] = {
        {"plain", WaveBytes().riff().fmt(1, 1, 8000, 8).data(Bytes(16000, 0x80)).bytes(), 8000, 16000, 2},
        {"a LIST before fmt", WaveBytes().riff().chunk("LIST", Bytes(5, 0)).fmt(1, 2, 22050, 16).data(Bytes(88200, 0)).bytes(),
         22050, 88200, 1},
        {"data claims more than the file holds",
         WaveBytes().riff().fmt(1, 1, 11025, 8).data(Bytes(100, 0x80), 0x7FFFFFFF).bytes(), 11025, 100, 0},
        {"no data chunk", WaveBytes().riff().fmt(1, 1, 44100, 16).bytes(), 44100, -1, -1},
        {"no fmt chunk", WaveBytes().riff().data(Bytes(10, 0)).bytes(), 0, 10, -1},
        {"fmt cut short", WaveBytes().riff().chunk("fmt ", Bytes(6, 1)).data(Bytes(10, 0)).bytes(), 0, -1, -1},
        {"not RIFF", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, 0, -1, -1},
        {"empty", Bytes{}, 0, -1, -1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string path = dir.write("f.wav", c.file);
        int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        wave_header h = wave_header_read(fd, nullptr);
        EXPECT_EQ(h.rate, c.rate) << c.what;
        EXPECT_EQ(h.data_bytes, c.data_bytes) << c.what;
        EXPECT_EQ(wave_header_seconds(h), c.seconds) << c.what;
        // Seeking by 0 only reports the offset, which open() set to 0.
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0) << c.what << ": the descriptor's offset moved";
        close(fd);
    }
}
