// The /i report: its exact text for each kind of file, and its errors.
#include <gtest/gtest.h>

#include <dirent.h>
#include <string>

#include "platform/console.h"
#include "settings/settings.h"
#include "support/run_lurvik.h"
#include "support/wave_bytes.h"
#include "wave/info.h"

namespace {

struct Report {
    int result;
    std::string out;
    std::string err;
};

class Info : public ::testing::Test {
protected:
    // Settings such as forced_rate are globals, so a value set by one test would otherwise reach
    // the next.
    void TearDown() override { settings_reset(); }

    // Each call overwrites r.wav and sets path, which head() and the error texts read, so expected
    // texts must be built after the call. The descriptor count is taken once both captures have
    // begun and compared before they end, so that files held by the captures do not shift it.
    // dos_flush comes before the captures are read, so that output still pending is part of them.
    Report report(const Bytes& bytes) {
        path = dir.write("r.wav", bytes);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Report r;
        int fds = open_fd_count();
        r.result = show_wave_info(path.c_str());
        dos_flush();
        EXPECT_EQ(open_fd_count(), fds) << "the report closes its file on every path";
        r.err = testing::internal::GetCapturedStderr();
        r.out = testing::internal::GetCapturedStdout();
        return r;
    }

    std::string head() const { return "\n\nInfomation [" + path + "]:\nRIFF: WAVE \n"; }

    TempDir dir;
    std::string path;
};

// Printed anew before every chunk, not once per report, so each expected chunk line follows its
// own copy.
const char CK_HEAD[] = "\n  ID  :    CK.size  \n";

std::string fmt_lines(const char* tag_channels, const char* rates, const char* align_bits) {
    return std::string(tag_channels) + rates + align_bits;
}

TEST_F(Info, MonoFileListsFmtAndData) {
    // The data size is odd and is expected as 7, the size in the header, with no pad byte counted.
    Report r = report(WaveBytes().riff().fmt(1, 1, 11025, 8).data(byte_ramp(7)).bytes());
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, head() + CK_HEAD + "[fmt ]:         16 \n" +
                         fmt_lines("FormatTag:              1    Channels:               1[ mono ] \n",
                                   "SamplesPerSec:      11025    AvgBytePerSec:      11025 \n",
                                   "BlockAlign:             1    BitsPerSample:          8 \n") +
                         CK_HEAD + "[data]:          7 \n");
}

// The report echoes the stored fields without working them out again: 11155 bytes per second does
// not follow from the other values of the second fmt. Its size is 18 because two extra bytes
// follow the 16 of the fields. The id with NULs needs a string_view with its length, and is
// expected right-aligned in four columns as "  ab". The last chunk claims 4294967295 bytes but has
// none; the size is shown unsigned and the walk still ends with result 0.
TEST_F(Info, EveryChunkInFileOrderWithSizesAsRead) {
    // data before fmt, an odd chunk, a second fmt with FormatTag 2, an id
    // with a NUL after two bytes, a chunk whose size is 0xFFFFFFFF.
    Bytes b = WaveBytes().riff()
                  .data({1, 2})
                  .chunk("odd ", byte_ramp(25))
                  .fmt_fields(1, 2, 44100, 176400, 4, 16)
                  .fmt_fields(2, 1, 22050, 11155, 256, 4, {0, 0})
                  .chunk(std::string_view("ab\0\0", 4), {5, 6, 7, 8})
                  .chunk("big!", {}, 0xFFFFFFFF)
                  .bytes();
    Report r = report(b);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              head() + CK_HEAD + "[data]:          2 \n" + CK_HEAD + "[odd ]:         25 \n" +
                  CK_HEAD + "[fmt ]:         16 \n" +
                  "FormatTag:              1    Channels:               2[stereo] \n"
                  "SamplesPerSec:      44100    AvgBytePerSec:     176400 \n"
                  "BlockAlign:             4    BitsPerSample:         16 \n" +
                  CK_HEAD + "[fmt ]:         18 \n" +
                  "FormatTag:              2    Channels:               1[ mono ] \n"
                  "SamplesPerSec:      22050    AvgBytePerSec:      11155 \n"
                  "BlockAlign:           256    BitsPerSample:          4 \n" +
                  CK_HEAD + "[  ab]:          4 \n" + CK_HEAD + "[big!]: 4294967295 \n");
}

// Id bytes that are no CP932 character are shown visibly on a UTF-8
// console, one sign each so that the columns stay; a CP932 console in a file
// keeps the program's bytes exactly. Characters pass on either.
TEST_F(Info, IdBytesThatAreNoCharacterAreShownVisibly) {
    const std::string NO_CHAR = "\xef\xbf\xbd"; // U+FFFD
    // In the first case each of the four bytes becomes its own three-byte U+FFFD. In the third,
    // 0x81 0x40 is one character, so the four bytes give three signs.
    struct Case {
        std::string id;
        int console;
        std::string shown;
    } cases[] = {
        {"\x80\xa0\xff\xfe", CONSOLE_UTF8, NO_CHAR + NO_CHAR + NO_CHAR + NO_CHAR},
        {"\x80\xa0\xff\xfe", CONSOLE_CP932, "\x80\xa0\xff\xfe"},
        {"\x81\x40\xb1\xfd", CONSOLE_UTF8, "\xe3\x80\x80\xef\xbd\xb1" + NO_CHAR}, // full-width space, ｱ, 0xFD
        {"\x81\x40\xb1\xfd", CONSOLE_CP932, "\x81\x40\xb1\xfd"},
    };
    for (const Case& c : cases) {
        console_set_encoding(c.console);
        Report r = report(WaveBytes().riff().chunk(c.id, {1, 2}).bytes());
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.out, head() + CK_HEAD + "[" + c.shown + "]:          2 \n") << c.console;
    }
    // The encoding is global too, and later tests expect UTF-8. A failed EXPECT does not leave the
    // function, so this line is reached even then.
    console_set_encoding(CONSOLE_UTF8);
}

// Only 1 and 2 have names. Other counts take at least four columns before "ch", so 0 gives "
// 0ch", as wide as "stereo", while 65535 needs five digits and widens the field.
TEST_F(Info, ChannelCountsOutsideTheTableShowTheCount) {
    const struct {
        uint16_t channels;
        const char* shown;
    } cases[] = {{0, "   0ch"}, {1, " mono "}, {2, "stereo"}, {3, "   3ch"}, {65535, "65535ch"}};
    for (auto& c : cases) {
        Report r = report(WaveBytes().riff().fmt_fields(1, c.channels, 8000, 8000, 1, 8).bytes());
        char expected[80];
        std::snprintf(expected, sizeof expected, "Channels:      %10u[%s] \n", c.channels, c.shown);
        EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    }
}

// The forced rate differs from the file's 22050, so a report that used it would show 11025 and
// fail.
TEST_F(Info, ForcedRateDoesNotChangeTheReport) {
    forced_rate = 11025;
    Report r = report(WaveBytes().riff().fmt(1, 1, 22050, 8).bytes());
    EXPECT_NE(r.out.find("SamplesPerSec:      22050 "), std::string::npos) << r.out;
}

// The chunk claims 16 bytes but holds 8, and the cut is no error: the result stays 0. The expected
// numbers come out when each missing byte counts as -1 and the shifted bytes are added: -1 - 256 =
// -257, which is 65279 in 16 bits, and four missing bytes give 0xFEFEFEFF, or 4278124287.
TEST_F(Info, FileCutInsideFmtShowsMissingBytesAndEnds) {
    Bytes b = WaveBytes().riff().raw("fmt ").le32(16).le16(1).le16(1).le32(8000).bytes();
    Report r = report(b);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, head() + CK_HEAD + "[fmt ]:         16 \n" +
                         "FormatTag:              1    Channels:               1[ mono ] \n"
                         "SamplesPerSec:       8000    AvgBytePerSec: 4278124287 \n"
                         "BlockAlign:         65279    BitsPerSample:      65279 \n");
    // Cut inside a size field: the size is assembled from the missing bytes.
    r = report(WaveBytes().riff().raw("data").raw({3}).bytes());
    // One byte of the size is there and three are missing: 3 - 256 - 65536 - 16777216, taken as an
    // unsigned 32-bit number, is 4278124291.
    EXPECT_EQ(r.out, head() + CK_HEAD + "[data]: 4278124291 \n");
}

// Nothing may reach standard output, so both tags have to be checked before the head is printed.
// The tags are case-sensitive: "wave" is refused although the RIFF before it is right. An empty
// file counts as not RIFF, not as a read error.
TEST_F(Info, ErrorsGoToStandardErrorWithNoHead) {
    const struct {
        Bytes bytes;
        const char* tail;
    } cases[] = {
        {{}, "not RIFF file\n"},
        {WaveBytes().raw("RIFX").le32(4).raw("WAVE").bytes(), "not RIFF file\n"},
        {WaveBytes().raw("RIFF").le32(4).raw("wave").bytes(), "not WAVE file\n"},
        {byte_ramp(100), "not RIFF file\n"},
    };
    for (auto& c : cases) {
        Report r = report(c.bytes);
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, " [" + path + "] - " + c.tail);
    }
    // report() writes its file first, so a missing one needs its own capture and its own flush.
    testing::internal::CaptureStderr();
    std::string missing = dir.path() + "/none.wav";
    EXPECT_EQ(show_wave_info(missing.c_str()), 1);
    dos_flush();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), " [" + missing + "] - not found\n");
}

// The reference listing, through the program: drive A: mapped to a folder,
// the match lower-cased on its way to the report.
TEST(InfoEndToEnd, StereoExampleComesOutExactly) {
    TempDir dir;
    dir.mkdir("WAVE");
    // 1764001 is ten seconds at 44100 * 4 bytes, plus one. The odd size makes the walk step over a
    // pad byte to find LIST, while the report still shows the size without it.
    dir.write("WAVE/SONG.WAV", WaveBytes().riff().fmt(1, 2, 44100, 16)
                                   .data(Bytes(1764001, 0)).chunk("LIST", byte_ramp(26)).bytes());
    // The program runs with its own environment here, so the drive mapping and the wildcard search
    // are tested along with the report. The file is created in upper case, and the expected head
    // has the found name in lower case.
    LurvikRun r = run_lurvik({"/i", "A:\\WAVE\\*.WAV"},
                             LurvikOptions().with_env("LURVIK_DRIVES=A=" + dir.path()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "\n"
              "\n"
              "Infomation [a:\\wave\\song.wav]:\n"
              "RIFF: WAVE \n"
              "\n"
              "  ID  :    CK.size  \n"
              "[fmt ]:         16 \n"
              "FormatTag:              1    Channels:               2[stereo] \n"
              "SamplesPerSec:      44100    AvgBytePerSec:     176400 \n"
              "BlockAlign:             4    BitsPerSample:         16 \n"
              "\n"
              "  ID  :    CK.size  \n"
              "[data]:    1764001 \n"
              "\n"
              "  ID  :    CK.size  \n"
              "[LIST]:         26 \n");
}

} // namespace
