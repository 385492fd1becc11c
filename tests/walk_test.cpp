// The RIFF/WAVE chunk walk: reading primitives, the walk's edge cases, the readers' differences.
#include <gtest/gtest.h>

#include <dirent.h>
#include <string>

#include "platform/console.h"
#include "platform/dosfile.h"
#include "settings/settings.h"
#include "support/wave_bytes.h"
#include "wave/info.h"
#include "wave/wave.h"

namespace {

// The tests that use this stream close it with dos_fclose themselves. An empty b gives a stream of
// size 0, which the end-of-file rows below need.
dos_file* mem(const Bytes& b) { return dos_fmemopen(b.data(), b.size()); }

// ---- primitives ----

struct LeCase {
    Bytes bytes;
    uint16_t le16;
    uint32_t le32;
};

TEST(WalkPrimitives, LittleEndianReadsWithMissingBytesAsMinusOne) {
    // A missing byte counts as -1 at its own weight, so it borrows from the bytes above it. With
    // {0x34}, le16 is 0x34 - 256 = -204, kept as 0xFF34. With no bytes, le32 is -1 - 256 - 65536 -
    // 16777216 = -16843009, kept as 0xFEFEFEFF.
    const LeCase cases[] = {
        {{0x34, 0x12, 0x78, 0x56}, 0x1234, 0x56781234},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF, 0xFFFFFFFF},
        {{}, 0xFEFF, 0xFEFEFEFF},               // every byte missing
        {{0x34}, 0xFF34, 0xFEFEFF34},           // b0 + 256 * -1 ...
        {{0x34, 0x12, 0x78}, 0x1234, 0xFF781234},
        {{0x00, 0x00, 0x00}, 0x0000, 0xFF000000},
    };
    for (const LeCase& c : cases) {
        dos_file* f = mem(c.bytes);
        EXPECT_EQ(read_le16(f), c.le16) << "bytes " << c.bytes.size();
        dos_fclose(f);
        // Opened again so that the 32-bit read starts at byte 0 and not after the two bytes
        // read_le16 took.
        f = mem(c.bytes);
        EXPECT_EQ(read_le32(f), c.le32) << "bytes " << c.bytes.size();
        // Four bytes are just enough: the stream is then at its end, but no read has run past it,
        // so end of file is not yet reported.
        EXPECT_EQ(dos_feof(f), c.bytes.size() < 4);
        dos_fclose(f);
    }
}

TEST(WalkPrimitives, PaddedSizeRoundsUpInThirtyTwoBits) {
    // Odd sizes gain one and even sizes stay. 0xFFFFFFFF + 1 wraps to 0, so a chunk of that size
    // has no body to step over; 0xFFFFFFFE is already even and does not wrap.
    const uint32_t cases[][2] = {
        {0, 0}, {1, 2}, {2, 2}, {25, 26}, {16, 16}, {17, 18},
        {0xFFFFFFFE, 0xFFFFFFFE}, {0xFFFFFFFF, 0},
    };
    for (auto& c : cases) EXPECT_EQ(padded_size(c[0]), c[1]) << c[0];
}

struct IdCase {
    std::string bytes;
    // What read_chunk_id returns: 1 when it got at least one byte, even if the id is short, and 0
    // when the stream was already at its end.
    int found;
    std::string id;   // as a C string: up to the first NUL
    int next;         // the byte read after the id, -1 at the end
};

TEST(WalkPrimitives, ChunkIdIsALineReadOfFourBytes) {
    // The row with a NUL gives its length, 5, because a std::string built from the bare literal
    // would stop after "a" and lose the bytes behind it.
    const IdCase cases[] = {
        {"fmt xyz", 1, "fmt ", 'x'},
        {"da\nta", 1, "da\n", 't'},          // LF ends the id and stays in it
        {"\nabc", 1, "\n", 'a'},
        {std::string("a\0bcd", 5), 1, "a", 'd'}, // NUL: four bytes taken, comparison ends at it
        {"ab", 1, "ab", -1},                 // end of file after two bytes
        {"", 0, "", -1},                     // not a single byte
        {"RIFF", 1, "RIFF", -1},
    };
    for (const IdCase& c : cases) {
        dos_file* f = mem(Bytes(c.bytes.begin(), c.bytes.end()));
        // Room for four id bytes and the NUL. The '?' filling makes a misplaced terminator
        // visible: after "ab" the NUL must follow the 'b' directly, or the comparison sees "ab?".
        char id[5] = {'?', '?', '?', '?', '?'};
        EXPECT_EQ(read_chunk_id(f, id), c.found) << c.bytes;
        if (c.found) {
            EXPECT_EQ(std::string(id), c.id);
        }
        // The next byte shows how much the id read consumed, which the id as a C string cannot:
        // "a" took four bytes there, so 'd' comes next.
        EXPECT_EQ(dos_getc(f), c.next) << c.bytes;
        dos_fclose(f);
    }
}

// ---- the walk over files ----

// What the data handler saw and how it answers.
struct DataProbe {
    data_result answer = DATA_RESUME;
    int read_bytes = 0; // bytes the handler consumes before answering
    int calls = 0;
    // Stays -1 when the handler is not called, as no stream position is negative.
    int64_t position = -1;
    uint32_t padded = 0;
    wave_format format{};
    // Starts at -2 because dos_getc gives -1 at end of file; the two cases stay distinct.
    int first_byte = -2;
};

// walk_wave calls this when it reaches the samples, passing the test's DataProbe back as context.
// Each call overwrites the recorded values, so calls must be checked to know that they come from a
// single visit.
data_result probe_handler(wave_walk* walk, void* context) {
    DataProbe* p = static_cast<DataProbe*>(context);
    p->calls++;
    // Taken before any byte is read below, so it is the place where the walk left the stream.
    p->position = dos_ftell(walk->stream);
    p->padded = walk->padded_size;
    p->format = walk->format;
    for (int i = 0; i < p->read_bytes; i++) {
        int c = dos_getc(walk->stream);
        if (i == 0) p->first_byte = c;
    }
    return p->answer;
}

// The outcome of one walk, kept after walk_path has closed the stream. Tests may look at the
// format and the seen flags in walk, but must not read from walk.stream.
struct WalkRun {
    int result;
    std::string err;
    std::string out;
    wave_walk walk;
};

class Walk : public ::testing::Test {
protected:
    // forced_rate is global and the test that sets it does not restore it, so the settings are
    // reset on both sides of a test.
    void SetUp() override { settings_reset(); }
    void TearDown() override { settings_reset(); }

    // Writes the bytes to t.wav, replacing the file of the previous call in the same test, then
    // walks it. Without a probe the walk gets no data handler.
    WalkRun walk(const Bytes& bytes, walk_reader reader, DataProbe* probe = nullptr) {
        std::string path = dir.write("t.wav", bytes);
        return walk_path(path, reader, probe);
    }

    WalkRun walk_path(const std::string& path, walk_reader reader, DataProbe* probe) {
        WalkRun r;
        static char buffer[0x2000];
        // Counted before the captures start and compared after both are collected, because gtest
        // holds descriptors of its own while it captures.
        int fds = open_fd_count();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The info reader works without a buffer, so it is given none; the players share the
        // static one.
        r.result = walk_wave(&r.walk, path.c_str(), reader,
                             reader == READER_INFO ? nullptr : buffer,
                             probe ? probe_handler : nullptr, probe);
        // On success the stream is still open and belongs to the caller, so it must be closed here
        // or the descriptor count below is off. On failure walk_wave has closed it and left a null
        // pointer.
        if (r.result == WALK_OK) {
            EXPECT_NE(r.walk.stream, nullptr);
            dos_fclose(r.walk.stream);
        } else {
            EXPECT_EQ(r.walk.stream, nullptr) << "a failed walk leaves no stream";
        }
        // Must come before the captures are collected, so that text still held in a buffer is
        // counted as part of this run.
        dos_flush();
        r.err = testing::internal::GetCapturedStderr();
        r.out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(open_fd_count(), fds) << "the file is closed on every path";
        // The message names the routine's path.
        if (!r.err.empty()) {
            EXPECT_NE(r.err.find(" [" + path + "] - "), std::string::npos) << r.err;
        }
        return r;
    }

    // Drops everything up to and including "] - ", four characters, so expectations need not know
    // the temporary path: "... [/x/t.wav] - not found\n" gives "not found\n". Text without that
    // mark is returned whole, so an unexpected message still fails the comparison.
    static std::string tail(const WalkRun& r) {
        size_t at = r.err.find("] - ");
        return at == std::string::npos ? r.err : r.err.substr(at + 4);
    }

    TempDir dir;
};

Bytes standard(uint32_t rate = 22050) {
    return WaveBytes().riff().fmt(1, 1, rate, 8).data({0x80, 0x81, 0x82}).bytes();
}

// RIFF(4) size(4) WAVE(4) "fmt "(4) size(4) body(16) "data"(4) size(4) -> first sample at 44.
const int64_t STANDARD_DATA_AT = 44;

TEST_F(Walk, HandsTheDataChunkOverAtItsFirstSampleByte) {
    for (walk_reader reader : {READER_SOFTWARE, READER_PCM86}) {
        DataProbe p;
        // One byte is enough to show that the position is that of the first sample, 0x80.
        p.read_bytes = 1;
        WalkRun r = walk(standard(), reader, &p);
        EXPECT_EQ(r.result, WALK_OK);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(p.calls, 1);
        EXPECT_EQ(p.position, STANDARD_DATA_AT);
        EXPECT_EQ(p.first_byte, 0x80);
        // Three sample bytes, rounded up to an even size.
        EXPECT_EQ(p.padded, 4u);
        EXPECT_EQ(p.format.FormatTag, 1);
        EXPECT_EQ(p.format.Channels, 1);
        EXPECT_EQ(p.format.SamplesPerSec, 22050u);
        EXPECT_EQ(p.format.AvgBytePerSec, 22050u);
        EXPECT_EQ(p.format.BlockAlign, 1);
        EXPECT_EQ(p.format.BitsPerSample, 8);
        EXPECT_EQ(r.walk.fmt_seen, 1);
        EXPECT_EQ(r.walk.data_seen, 1);
    }
}

// One file per row: how each player's walk ends, and where its data handler
// found the samples (-1: never called).
struct LayoutCase {
    const char* name;
    Bytes bytes;
    const char* software; // message tail, "" for none
    const char* pcm86;
    int64_t data_at;      // where the players' handler is called, -1 never
};

// Meant for n below the full length, since resize would add zero bytes beyond it. With 30, the cut
// falls ten bytes into the fmt body that starts at 20: the format tag is intact, the rest of the
// body is not.
Bytes cut_standard(size_t n) {
    Bytes b = standard();
    b.resize(n);
    return b;
}

// The players differ at the end of the file: with no fmt or no data found, the software reader
// fails with a message and the PCM86 reader ends quietly with WALK_OK. A data chunk met before any
// fmt fails in both. In the LF row the id is "x\n", so the size is read from 'y', 'z', 2, 0 as
// 0x00027A79, and the walk jumps past the real data chunk.
std::vector<LayoutCase> layout_cases() {
    Bytes s8 = {1, 2, 3, 4};
    return {
        {"odd chunk between fmt and data",
         WaveBytes().riff().fmt(1, 1, 8000, 8).chunk("odd ", byte_ramp(25)).data(s8).bytes(),
         "", "", 44 + 8 + 26},
        {"18-byte fmt", WaveBytes().riff().fmt(1, 2, 8000, 16, {0, 0}).data(s8).bytes(), "", "",
         46},
        {"fmt of 17 bytes with its pad byte",
         WaveBytes().riff().fmt(1, 1, 8000, 8, {7}).data(s8).bytes(), "", "", 46},
        {"data before fmt",
         WaveBytes().riff().data(s8).fmt(1, 1, 8000, 8).bytes(),
         "not found \"fmt \" CK.\n", "not found \"fmt \" CK.\n", -1},
        {"compressed format", WaveBytes().riff().fmt(2, 1, 8000, 4).data(s8).bytes(),
         "not PCM file(packed file?) \n", "not PCM file(packed file?) \n", -1},
        {"empty file", {}, "not RIFF file\n", "not RIFF file\n", -1},
        {"three bytes of RIFF", WaveBytes().raw("RIF").bytes(), "not RIFF file\n",
         "not RIFF file\n", -1},
        {"riff in lower case", WaveBytes().raw("riff").le32(4).raw("WAVE").bytes(),
         "not RIFF file\n", "not RIFF file\n", -1},
        {"RIFF with no form type", WaveBytes().raw("RIFF").le32(4).bytes(), "not WAVE file\n",
         "not WAVE file\n", -1},
        {"AVI form", WaveBytes().raw("RIFF").le32(4).raw("AVI ").bytes(), "not WAVE file\n",
         "not WAVE file\n", -1},
        {"only the header", WaveBytes().riff().bytes(), "not found \"fmt \" CK.\n", "", -1},
        {"fmt without data", WaveBytes().riff().fmt(1, 1, 8000, 8).bytes(),
         "not found \"data\" CK.\n", "", -1},
        {"DATA in capitals is another chunk",
         WaveBytes().riff().fmt(1, 1, 8000, 8).chunk("DATA", s8).bytes(),
         "not found \"data\" CK.\n", "", -1},
        {"bytes past the RIFF size are walked",
         WaveBytes().riff(28).fmt(1, 1, 8000, 8).data(s8).bytes(), "", "", 44},
        {"size 0xFFFFFFFF moves on by nothing",
         WaveBytes().riff().fmt(1, 1, 8000, 8).chunk("junk", {}, 0xFFFFFFFF).data(s8).bytes(), "",
         "", 52},
        {"LF in an id puts the walk out of step",
         WaveBytes().riff().fmt(1, 1, 8000, 8).raw("x\nyz").le32(2).raw({0, 0}).data(s8).bytes(),
         "not found \"data\" CK.\n", "", -1},
        {"fmt cut short", cut_standard(30),
         "not found \"data\" CK.\n", "", -1},
        {"garbage", byte_ramp(300, 7), "not RIFF file\n", "not RIFF file\n", -1},
    };
}

TEST_F(Walk, PlayersWalkEveryLayout) {
    for (const LayoutCase& c : layout_cases()) {
        for (walk_reader reader : {READER_SOFTWARE, READER_PCM86}) {
            SCOPED_TRACE(std::string(c.name) + (reader == READER_SOFTWARE ? " / software" : " / pcm86"));
            DataProbe p;
            WalkRun r = walk(c.bytes, reader, &p);
            const char* expected = reader == READER_SOFTWARE ? c.software : c.pcm86;
            EXPECT_EQ(tail(r), expected);
            // In this table a message and WALK_FAILED go together. The probe answers DATA_RESUME,
            // so no failure comes from the handler.
            EXPECT_EQ(r.result, *expected ? WALK_FAILED : WALK_OK);
            EXPECT_EQ(p.calls, c.data_at < 0 ? 0 : 1);
            if (c.data_at >= 0) {
                EXPECT_EQ(p.position, c.data_at);
            }
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST_F(Walk, MissingFileAndDirectoryAreNotFound) {
    for (walk_reader reader : {READER_SOFTWARE, READER_PCM86, READER_INFO}) {
        WalkRun r = walk_path(dir.path() + "/absent.wav", reader, nullptr);
        EXPECT_EQ(r.result, WALK_FAILED);
        EXPECT_EQ(tail(r), "not found\n");
        // A plain POSIX open for reading succeeds on a directory, so getting the same message as
        // for a missing file is not a given.
        r = walk_path(dir.mkdir("folder.wav"), reader, nullptr);
        EXPECT_EQ(r.result, WALK_FAILED);
        EXPECT_EQ(tail(r), "not found\n");
    }
}

TEST_F(Walk, ForcedRateReachesOnlyTheSoftwarePlayer) {
    forced_rate = 11025;
    DataProbe soft, board;
    walk(standard(22050), READER_SOFTWARE, &soft);
    walk(standard(22050), READER_PCM86, &board);
    // No handler runs for this reader, so its format is taken from the finished walk.
    WalkRun info = walk(standard(22050), READER_INFO);
    EXPECT_EQ(soft.format.SamplesPerSec, 11025u);
    EXPECT_EQ(board.format.SamplesPerSec, 22050u);
    EXPECT_EQ(info.walk.format.SamplesPerSec, 22050u);
    EXPECT_EQ(soft.format.AvgBytePerSec, 22050u) << "only the rate is replaced";
}

TEST_F(Walk, PlayersTakeTheFirstFmtAndTheFirstData) {
    Bytes b = WaveBytes().riff().fmt(1, 1, 8000, 8).fmt(1, 2, 44100, 16)
                  .data({1, 2}).data({3, 4, 5, 6}).bytes();
    for (walk_reader reader : {READER_SOFTWARE, READER_PCM86}) {
        DataProbe p;
        // The probe reads nothing, so the walk itself must step over the two sample bytes. With
        // DATA_RESUME it would take 1, 2, 'd', 'a' as the next id and not meet the second data
        // chunk in step.
        p.answer = DATA_SKIP;
        WalkRun r = walk(b, reader, &p);
        EXPECT_EQ(r.result, WALK_OK);
        EXPECT_EQ(p.calls, 1);
        EXPECT_EQ(p.format.SamplesPerSec, 8000u);
        EXPECT_EQ(p.format.Channels, 1);
        // Two is the size of the first data chunk; the second would give 4.
        EXPECT_EQ(p.padded, 2u);
    }
    WalkRun info = walk(b, READER_INFO);
    EXPECT_EQ(info.walk.format.SamplesPerSec, 44100u) << "the report reads every fmt";
}

TEST_F(Walk, TheDataHandlerDecidesHowTheWalkGoesOn) {
    // fmt, data (4 bytes), then a chunk whose id would be read as a second
    // data chunk if the walk lost its place.
    Bytes b = WaveBytes().riff().fmt(1, 1, 8000, 8).data({1, 2, 3, 4}).chunk("LIST", {9, 9}).bytes();
    struct Row {
        data_result answer;
        int read_bytes;
        int result;
        int data_seen;
        int64_t stream_at; // where the stream stands when walk_wave returns, -1 closed
    };
    // The file is 58 bytes: samples at 44 to 47, the LIST header at 48 and its two bytes at 56. A
    // position beyond the end is no error: the next id read finds nothing, and the walk ends with
    // WALK_OK.
    const Row rows[] = {
        {DATA_RESUME, 4, WALK_OK, 1, int64_t(b.size())},  // walked on to the end
        {DATA_SKIP, 0, WALK_OK, 1, int64_t(b.size())},    // moved past by padded_size
        // Counted from where the handler stopped: the walk reads "ST\x02" as an
        // id and 0x09090000 (the LIST body) as a size, and seeks past the end.
        {DATA_SKIP, 2, WALK_OK, 1, STANDARD_DATA_AT + 2 + 4 + 8 + 0x09090000},
        {DATA_END_WALK, 1, WALK_OK, 1, STANDARD_DATA_AT + 1},
        {DATA_FAILED, 1, WALK_FAILED, 0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.answer));
        // The walk() helper closes the stream before returning, so this test calls walk_wave
        // itself to ask for the position first.
        std::string path = dir.write("h.wav", b);
        DataProbe p;
        p.answer = row.answer;
        p.read_bytes = row.read_bytes;
        static char buffer[0x2000];
        int fds = open_fd_count();
        wave_walk w;
        testing::internal::CaptureStderr();
        int result = walk_wave(&w, path.c_str(), READER_SOFTWARE, buffer, probe_handler, &p);
        dos_flush();
        // Holds for DATA_FAILED too: the walk fails without adding a message of its own.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(p.calls, 1);
        EXPECT_EQ(w.data_seen, row.data_seen);
        if (row.stream_at < 0) {
            EXPECT_EQ(w.stream, nullptr);
        } else {
            // An assertion that stops the test, because the stream is used on the next lines.
            ASSERT_NE(w.stream, nullptr);
            EXPECT_EQ(dos_ftell(w.stream), row.stream_at);
            dos_fclose(w.stream);
        }
        EXPECT_EQ(open_fd_count(), fds);
    }
}

TEST_F(Walk, ShortFmtReadsSixteenBytesAndStaysInStep) {
    // A 14-byte fmt (no BitsPerSample): the last field comes from the next
    // chunk's id, and the walk goes on from the chunk's own end.
    WaveBytes body;
    // 2 + 2 + 4 + 4 + 2 = 14 bytes, two fewer than the fields the walk reads.
    body.le16(1).le16(1).le32(8000).le32(8000).le16(1);
    Bytes b = WaveBytes().riff().chunk("fmt ", body.out).data({1, 2, 3}).bytes();
    DataProbe p;
    WalkRun r = walk(b, READER_SOFTWARE, &p);
    EXPECT_EQ(r.result, WALK_OK);
    EXPECT_EQ(p.calls, 1);
    // RIFF header, fmt header, the 14 bytes of fmt and the data header: 42. The two bytes borrowed
    // from the "data" id were given back by seeking to the end of the chunk.
    EXPECT_EQ(p.position, 12 + 8 + 14 + 8);
    EXPECT_EQ(p.format.BlockAlign, 1);
    EXPECT_EQ(p.format.BitsPerSample, 'd' + 256 * 'a');

    // A fmt of size 0xFFFFFFFF (padded 0): fields read, the next id right after the size.
    Bytes c = WaveBytes().riff().raw("fmt ").le32(0xFFFFFFFF).raw(WaveBytes()
                  .le16(1).le16(1).le32(8000).le32(8000).le16(1).le16(8).out).bytes();
    // The walk returns to the start of the fmt body and takes 1, 0, 1, 0 as an id and the rate,
    // 8000, as its size, which leads past the end of the file.
    r = walk(c, READER_SOFTWARE, &p);
    EXPECT_EQ(tail(r), "not found \"data\" CK.\n");
}

TEST_F(Walk, FmtCutShortReadsMissingBytesAsMinusOne) {
    // The file ends after FormatTag and Channels.
    Bytes b = WaveBytes().riff().raw("fmt ").le32(16).le16(1).le16(2).bytes();
    WalkRun r = walk(b, READER_INFO);
    // The info reader does not ask for a data chunk, so the cut file still ends well.
    EXPECT_EQ(r.result, WALK_OK);
    EXPECT_EQ(r.walk.format.Channels, 2);
    EXPECT_EQ(r.walk.format.SamplesPerSec, 0xFEFEFEFFu);
    EXPECT_EQ(r.walk.format.BlockAlign, 0xFEFF);
    EXPECT_EQ(r.walk.format.BitsPerSample, 0xFEFF);
}

TEST_F(Walk, EveryTruncationEndsCleanly) {
    // A file with every kind of chunk, cut at every byte: no crash, no hang,
    // a message or a clean end, the file closed (checked by walk()).
    Bytes full = WaveBytes().riff().fmt(1, 2, 11025, 16, {0, 0}).chunk("odd ", byte_ramp(5))
                     .data(byte_ramp(9)).chunk("LIST", byte_ramp(4)).bytes();
    for (size_t n = 0; n <= full.size(); n++) {
        Bytes cut(full.begin(), full.begin() + long(n));
        for (walk_reader reader : {READER_SOFTWARE, READER_PCM86, READER_INFO}) {
            SCOPED_TRACE("cut at " + std::to_string(n) + " reader " + std::to_string(reader));
            DataProbe p;
            // Three of nine sample bytes with DATA_RESUME leave the walk in the middle of the
            // samples, so it must also cope with sample bytes read as chunk headers.
            p.read_bytes = 3;
            WalkRun r = walk(cut, reader, &p);
            // Below 4 bytes the RIFF id is incomplete, and below 12 the form type is. From 12 on,
            // the result is fixed just for the info reader and the uncut file; for the players it
            // depends on where the cut falls.
            if (n < 4) {
                EXPECT_EQ(tail(r), "not RIFF file\n");
            } else if (n < 12) {
                EXPECT_EQ(tail(r), "not WAVE file\n");
            } else if (reader == READER_INFO || n == full.size()) {
                EXPECT_EQ(r.result, WALK_OK);
            }
            EXPECT_LE(p.calls, 1);
        }
    }
}

} // namespace
