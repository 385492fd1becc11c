// File streams: byte reads across refills, C line reads, seeks past the end, memory
// streams, the window of buffered bytes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "platform/dosfile.h"
#include "support/wave_bytes.h"

namespace {

// A host file of 'bytes' in a fresh folder, opened as a stream.
struct HostStream {
    TempDir dir;
    dos_file* f = nullptr;
    explicit HostStream(const Bytes& bytes) {
        std::string p = dir.write("f.bin", bytes);
        f = dos_fopen(p.c_str(), "rb");
    }
    ~HostStream() {
        if (f) dos_fclose(f);
    }
};

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string read_all(dos_file* f) {
    std::string out;
    for (int c; (c = dos_getc(f)) >= 0;) out += char(c);
    return out;
}

} // namespace

// Every byte comes back in order whatever the buffer size, and the end is met once.
TEST(DosFile, GetcAcrossRefills) {
    Bytes ramp = byte_ramp(20000, 7);
    static char big[8192];
    static char tiny[3];
    struct Case {
        const char* what;
        char* buffer;
        size_t size;
    } cases[] = {{"default", nullptr, 0}, {"8192", big, sizeof big}, {"3", tiny, sizeof tiny}};
    for (const Case& c : cases) {
        HostStream s(ramp);
        ASSERT_NE(s.f, nullptr);
        if (c.size) {
            ASSERT_EQ(dos_setvbuf(s.f, c.buffer, c.size), 0);
        }
        std::string got = read_all(s.f);
        ASSERT_EQ(got.size(), ramp.size()) << c.what;
        EXPECT_TRUE(memcmp(got.data(), ramp.data(), ramp.size()) == 0) << c.what;
        EXPECT_TRUE(dos_feof(s.f)) << c.what;
        EXPECT_FALSE(dos_ferror(s.f)) << c.what;
        EXPECT_EQ(dos_getc(s.f), -1) << c.what;
        EXPECT_EQ(dos_ftell(s.f), int64_t(ramp.size())) << c.what;
    }
}

// The caller's buffer is the one that gets filled, 8192 bytes at a time.
TEST(DosFile, SetvbufUsesCallerBuffer) {
    HostStream s(byte_ramp(10000));
    static char buf[8192];
    ASSERT_EQ(dos_setvbuf(s.f, buf, sizeof buf), 0);
    EXPECT_EQ(dos_getc(s.f), 0);
    EXPECT_EQ(reinterpret_cast<char*>(s.f->buffer), buf);
    EXPECT_EQ(s.f->end - s.f->buffer, 8192);
    EXPECT_EQ(static_cast<unsigned char>(buf[8191]), 8191 % 256);
}

// Switching buffers after reading keeps the position.
TEST(DosFile, SetvbufAfterReadKeepsPosition) {
    HostStream s(byte_ramp(300));
    for (int i = 0; i < 10; i++) dos_getc(s.f);
    static char buf[16];
    ASSERT_EQ(dos_setvbuf(s.f, buf, sizeof buf), 0);
    EXPECT_EQ(dos_ftell(s.f), 10);
    EXPECT_EQ(dos_getc(s.f), 10);
}

// C fgets: stops after a line feed, takes at most n - 1 bytes, keeps null bytes,
// and returns null only when no byte at all could be read.
TEST(DosFile, FgetsSemantics) {
    struct Case {
        std::string file;
        int n;
        std::vector<std::string> reads; // successive results; "<null>" for a null return
    } cases[] = {
        {"RIFF", 5, {"RIFF", "<null>"}},
        {"ab\ncd", 5, {"ab\n", "cd", "<null>"}},
        {"\n\n", 5, {"\n", "\n", "<null>"}},
        {"abcdefgh", 5, {"abcd", "efgh", "<null>"}},
        {"ab", 5, {"ab", "<null>"}},
        {"", 5, {"<null>"}},
        {std::string("a\0b\nc", 5), 8, {std::string("a\0b\n", 4), "c", "<null>"}},
        {"xyz", 1, {"", ""}},
    };
    for (const Case& c : cases) {
        for (bool memory : {false, true}) {
            HostStream s(text_bytes(c.file));
            dos_file* f = memory ? dos_fmemopen(c.file.data(), c.file.size()) : s.f;
            ASSERT_NE(f, nullptr);
            for (const std::string& want : c.reads) {
                char buf[16];
                memset(buf, 'Z', sizeof buf);
                char* r = dos_fgets(buf, c.n, f);
                if (want == "<null>") {
                    EXPECT_EQ(r, nullptr) << c.file;
                    EXPECT_TRUE(dos_feof(f)) << c.file;
                } else {
                    ASSERT_EQ(r, buf) << c.file;
                    // The text up to the terminator, which sits right after the bytes read.
                    EXPECT_EQ(std::string(buf, want.size()), want) << c.file;
                    EXPECT_EQ(buf[want.size()], 0) << c.file;
                }
            }
            if (memory) dos_fclose(f);
        }
    }
}

// A relative seek forward past the end succeeds and clears EOF; the next read
// meets the end; seeking back reads again. Host and memory streams alike.
TEST(DosFile, SeekPastEndThenRead) {
    Bytes bytes = byte_ramp(100);
    for (bool memory : {false, true}) {
        HostStream s(bytes);
        dos_file* f = memory ? dos_fmemopen(bytes.data(), bytes.size()) : s.f;
        static char buf[8192];
        dos_setvbuf(f, buf, sizeof buf);
        EXPECT_EQ(dos_getc(f), 0);
        ASSERT_EQ(dos_fseek(f, int64_t(0xFFFFFFF0u), SEEK_CUR), 0) << memory;
        EXPECT_EQ(dos_ftell(f), 1 + int64_t(0xFFFFFFF0u));
        EXPECT_FALSE(dos_feof(f));
        EXPECT_EQ(dos_getc(f), -1);
        EXPECT_TRUE(dos_feof(f));
        ASSERT_EQ(dos_fseek(f, 0, SEEK_CUR), 0);
        EXPECT_FALSE(dos_feof(f)) << "a seek clears EOF";
        ASSERT_EQ(dos_fseek(f, 50, SEEK_SET), 0);
        EXPECT_EQ(dos_getc(f), 50);
        ASSERT_EQ(dos_fseek(f, -1, SEEK_END), 0);
        EXPECT_EQ(dos_getc(f), 99);
        EXPECT_EQ(dos_getc(f), -1);
        EXPECT_EQ(dos_fseek(f, -1000, SEEK_CUR), -1) << "before the start is refused";
        EXPECT_EQ(dos_ftell(f), 100);
        if (memory) dos_fclose(f);
    }
}

// Small forward and backward seeks on a large file, inside and outside the buffer.
TEST(DosFile, SeekAndPositionRestore) {
    Bytes bytes = byte_ramp(50000, 1);
    HostStream s(bytes);
    static char buf[8192];
    dos_setvbuf(s.f, buf, sizeof buf);
    struct Step {
        int64_t offset;
        int whence;
        int64_t at;
    } steps[] = {{10, SEEK_CUR, 10}, {25, SEEK_CUR, 36}, {9000, SEEK_CUR, 9037},
                 {-9000, SEEK_CUR, 38}, {49999, SEEK_SET, 49999}, {-20000, SEEK_END, 30000}};
    for (const Step& st : steps) {
        ASSERT_EQ(dos_fseek(s.f, st.offset, st.whence), 0);
        EXPECT_EQ(dos_ftell(s.f), st.at);
        EXPECT_EQ(dos_getc(s.f), int(bytes[size_t(st.at)]));
    }
    dos_fpos pos;
    ASSERT_EQ(dos_fgetpos(s.f, &pos), 0);
    std::string first;
    for (int i = 0; i < 9000; i++) first += char(dos_getc(s.f));
    ASSERT_EQ(dos_fsetpos(s.f, &pos), 0);
    std::string again;
    for (int i = 0; i < 9000; i++) again += char(dos_getc(s.f));
    EXPECT_EQ(first, again);
}

// A stream built by hand over bytes in memory (fd -1) reads them and then ends.
TEST(DosFile, HandMadeMemoryStream) {
    unsigned char bytes[] = {1, 2, 3};
    dos_file f{};
    f.fd = -1;
    f.buffer = f.ptr = bytes;
    f.end = bytes + 3;
    f.buffer_size = 3;
    EXPECT_EQ(dos_getc(&f), 1);
    ASSERT_EQ(dos_fseek(&f, 1, SEEK_CUR), 0);
    EXPECT_EQ(dos_getc(&f), 3);
    EXPECT_EQ(dos_getc(&f), -1);
    EXPECT_TRUE(dos_feof(&f));
    EXPECT_EQ(dos_fclose(&f), 0) << "closing a record the stream did not allocate leaves it alone";
}

TEST(DosFile, OpenRefusals) {
    TempDir d;
    d.mkdir("sub");
    EXPECT_EQ(dos_fopen((d.path() + "/missing").c_str(), "rb"), nullptr);
    EXPECT_EQ(dos_fopen((d.path() + "/sub").c_str(), "rb"), nullptr) << "a directory is no file";
    std::string p = d.write("x", std::string_view("x"));
    EXPECT_EQ(dos_fopen(p.c_str(), "wb"), nullptr) << "streams are read-only";
    dos_file* f = dos_fopen(p.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos_fclose(f), 0);
}

namespace {

// The read() calls this process has made so far, -1 when not counted.
long long read_calls() { return process_io("syscr"); }

} // namespace

// Once a read has met the end of the file, reading on gives -1 without asking
// the host again, whether byte by byte or by lines; a seek forgets the end, so
// bytes appended meanwhile are read after it.
TEST(DosFile, EndOfFileIsRememberedUntilASeek) {
    if (read_calls() < 0) GTEST_SKIP() << "no read() count in /proc/self/io";
    TempDir d;
    std::string p = d.write("short.wav", byte_ramp(54));
    dos_file* f = dos_fopen(p.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f).size(), 54u);
    long long before = read_calls();
    for (int i = 0; i < 1000000; i++) ASSERT_EQ(dos_getc(f), -1);
    char line[16];
    for (int i = 0; i < 1000; i++) ASSERT_EQ(dos_fgets(line, sizeof line, f), nullptr);
    long long used = read_calls() - before;
    EXPECT_LE(used, 2) << "read() calls for a million reads past the end";
    EXPECT_TRUE(dos_feof(f));
    EXPECT_FALSE(dos_ferror(f));
    EXPECT_EQ(dos_ftell(f), 54);

    FILE* grow = fopen(p.c_str(), "ab");
    ASSERT_NE(grow, nullptr);
    ASSERT_EQ(fputc(0xAB, grow), 0xAB);
    ASSERT_EQ(fclose(grow), 0);
    EXPECT_EQ(dos_getc(f), -1) << "the end stands until a seek";
    ASSERT_EQ(dos_fseek(f, 0, SEEK_CUR), 0);
    EXPECT_EQ(dos_getc(f), 0xAB);
    EXPECT_EQ(dos_getc(f), -1);
    ASSERT_EQ(dos_fseek(f, 3, SEEK_SET), 0);
    EXPECT_EQ(dos_getc(f), 3);
    EXPECT_EQ(dos_fclose(f), 0);
}

// A read that fails is not tried again until a seek; the error indicator stays.
TEST(DosFile, ReadErrorIsRememberedUntilASeek) {
    if (read_calls() < 0) GTEST_SKIP() << "no read() count in /proc/self/io";
    TempDir d;
    unsigned char buf[64];
    dos_file f{};
    f.fd = open(d.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); // read() on it fails with EISDIR
    ASSERT_GE(f.fd, 0);
    f.buffer = f.ptr = f.end = buf;
    f.buffer_size = sizeof buf;
    long long before = read_calls();
    for (int i = 0; i < 100000; i++) ASSERT_EQ(dos_getc(&f), -1);
    long long used = read_calls() - before;
    EXPECT_GE(used, 2) << "the failing read and the count's own";
    EXPECT_LE(used, 3);
    EXPECT_TRUE(dos_ferror(&f));
    EXPECT_FALSE(dos_feof(&f));
    ASSERT_EQ(dos_fseek(&f, 0, SEEK_SET), 0);
    before = read_calls();
    EXPECT_EQ(dos_getc(&f), -1);
    EXPECT_GE(read_calls() - before, 2) << "after a seek the host is asked again";
    EXPECT_TRUE(dos_ferror(&f));
    EXPECT_EQ(dos_fclose(&f), 0);
}

namespace {

// Bytes without a short period, so that a window shown at a wrong offset
// (by a multiple of 256, say) cannot match by chance.
Bytes varied_bytes(size_t n) {
    Bytes b(n);
    uint32_t x = 1;
    for (auto& byte : b) {
        x = x * 1103515245 + 12345;
        byte = uint8_t(x >> 23);
    }
    return b;
}

// A window reader's view of 'ramp' through 'f': takes a varying share of each
// window (none, some or all of it) and a byte through dos_getc when the window
// is empty, seeks once to 'seek_to' after 'seek_after' bytes, and checks that
// every byte shown and every position agree with byte-by-byte reads.
void read_through_windows(dos_file* f, const Bytes& ramp, int64_t seek_after, int64_t seek_to,
                          const std::string& what) {
    int64_t pos = 0;
    unsigned pick = 12345;
    bool sought = false;
    for (;;) {
        if (!sought && pos >= seek_after) {
            ASSERT_EQ(dos_fseek(f, seek_to, SEEK_SET), 0) << what;
            pos = seek_to;
            sought = true;
        }
        dos_span w = dos_window(f);
        if (w.size == 0) {
            int c = dos_getc(f);
            if (pos >= int64_t(ramp.size())) {
                ASSERT_EQ(c, -1) << what << " at " << pos;
                break;
            }
            ASSERT_EQ(c, ramp[size_t(pos)]) << what << " at " << pos;
            pos++;
            continue;
        }
        ASSERT_LE(pos + int64_t(w.size), int64_t(ramp.size())) << what << " at " << pos;
        ASSERT_EQ(memcmp(w.bytes, ramp.data() + pos, w.size), 0) << what << " at " << pos;
        pick = pick * 1103515245 + 12345;
        size_t take = (pick >> 16) % 4 == 0 ? 0 : (pick >> 16) % 3 == 0 ? w.size : (pick >> 8) % (w.size + 1);
        int flags = f->flags;
        dos_consume(f, take);
        pos += int64_t(take);
        ASSERT_EQ(dos_ftell(f), pos) << what;
        ASSERT_EQ(f->flags, flags) << what << ": consuming sets no flag";
        dos_span rest = dos_window(f);
        ASSERT_EQ(rest.size, w.size - take) << what;
        ASSERT_EQ(rest.bytes, w.bytes + take) << what << ": the rest of the window stays in place";
        if (take == 0 && w.size > 0) {
            // Take one byte the ordinary way, so that a window left alone is no stall.
            ASSERT_EQ(dos_getc(f), ramp[size_t(pos)]) << what;
            pos++;
        }
    }
    EXPECT_TRUE(dos_feof(f)) << what;
    EXPECT_FALSE(dos_ferror(f)) << what;
    EXPECT_EQ(dos_ftell(f), int64_t(ramp.size())) << what;
    EXPECT_EQ(dos_window(f).size, 0u) << what << ": nothing is buffered past the end";
}

} // namespace

// The window shows exactly the bytes dos_getc would give next, and consuming
// from it is the same as that many dos_getc calls, for host files with buffers
// of every size around the file's, memory streams, and after seeks backwards,
// forwards, inside and outside the buffer.
TEST(DosFile, WindowAgreesWithByteReads) {
    Bytes ramp = varied_bytes(20011);
    const size_t sizes[] = {1, 2, 3, 7, 4096, 8192, 20011, 65536};
    const int64_t seeks[][2] = {{5000, 100}, {100, 15000}, {9000, 8999}, {0, 20011}};
    for (size_t size : sizes) {
        for (const auto& seek : seeks) {
            std::string what = "buffer " + std::to_string(size) + ", seek at " +
                               std::to_string(seek[0]) + " to " + std::to_string(seek[1]);
            HostStream s(ramp);
            ASSERT_NE(s.f, nullptr);
            ASSERT_EQ(dos_setvbuf(s.f, nullptr, size), 0);
            read_through_windows(s.f, ramp, seek[0], seek[1], what);
        }
    }
    for (const auto& seek : seeks) {
        dos_file* f = dos_fmemopen(ramp.data(), ramp.size());
        ASSERT_NE(f, nullptr);
        read_through_windows(f, ramp, seek[0], seek[1], "memory stream, seek at " + std::to_string(seek[0]));
        EXPECT_EQ(dos_fclose(f), 0);
    }
}

// A memory stream sought past its end has an empty window, and reads there meet the end.
TEST(DosFile, WindowPastTheEndOfAMemoryStream) {
    Bytes bytes = byte_ramp(10);
    dos_file* f = dos_fmemopen(bytes.data(), bytes.size());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos_window(f).size, 10u);
    ASSERT_EQ(dos_fseek(f, 25, SEEK_SET), 0);
    EXPECT_EQ(dos_window(f).size, 0u);
    EXPECT_EQ(dos_getc(f), -1);
    EXPECT_EQ(dos_ftell(f), 25);
    EXPECT_EQ(dos_fclose(f), 0);
}

// Asking for the window never reads: a fresh stream's is empty and costs no
// read(), and after one refill it holds the rest of the buffer, so that a
// reader taking windows asks the host once per buffer, not once per byte.
TEST(DosFile, WindowNeverReads) {
    if (read_calls() < 0) GTEST_SKIP() << "no read() count in /proc/self/io";
    Bytes ramp = varied_bytes(20000);
    HostStream s(ramp);
    ASSERT_NE(s.f, nullptr);
    long long before = read_calls();
    for (int i = 0; i < 1000; i++) ASSERT_EQ(dos_window(s.f).size, 0u);
    EXPECT_LE(read_calls() - before, 1) << "only the count's own read()";
    EXPECT_EQ(dos_getc(s.f), ramp[0]);
    dos_span w = dos_window(s.f);
    ASSERT_EQ(w.size, size_t(DOS_DEFAULT_BUFFER - 1));
    EXPECT_EQ(memcmp(w.bytes, ramp.data() + 1, w.size), 0);
    dos_consume(s.f, w.size);
    EXPECT_EQ(dos_window(s.f).size, 0u);
    EXPECT_EQ(dos_getc(s.f), ramp[DOS_DEFAULT_BUFFER]);
    EXPECT_FALSE(dos_feof(s.f));
}
