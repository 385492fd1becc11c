// The console: CP932 text out as UTF-8 or CP932, escapes restored, buffering by where output goes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "host/encoding.h"
#include "platform/console.h"

namespace {

// The console sent to two temporary files for the test's life.
struct Captured {
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    Captured(int encoding) {
        console_set_encoding(encoding);
        console_attach(out, err);
    }
    ~Captured() {
        console_attach(nullptr, nullptr);
        fclose(out);
        fclose(err);
    }
    static std::string read(FILE* f) {
        dos_flush();
        std::string s;
        rewind(f);
        for (int c; (c = fgetc(f)) != EOF;) s += char(c);
        return s;
    }
    std::string out_text() { return read(out); }
    std::string err_text() { return read(err); }
};

} // namespace

// The same CP932 text reaches each console in its own encoding; ESC [s / [u
// and host bytes carried as escapes come out as they went in.
TEST(Console, EncodingsOfTheSameText) {
    std::string host_name = "caf\xc3\xa9\xff.wav"; // é has no CP932 form, 0xFF is no UTF-8
    std::string dos_name = host_to_cp932(host_name);
    struct Case {
        std::string cp932;
        std::string utf8;
        std::string sjis;
    } cases[] = {
        {"PCM\x83\x7b\x81\x5b\x83\x68", "PCMボード", "PCM\x83\x7b\x81\x5b\x83\x68"},
        {"\x1b[s\x1b[u\x8d\xc4\x90\xb6\x92\x86", "\x1b[s\x1b[u再生中", "\x1b[s\x1b[u\x8d\xc4\x90\xb6\x92\x86"},
        {"\x81\xa6\x81\x40\x81\xe0", "※　≒", "\x81\xa6\x81\x40\x81\xe0"},
        {" [" + dos_name + "] - not found\n", " [" + host_name + "] - not found\n",
         " [" + host_name + "] - not found\n"},
    };
    for (const Case& c : cases) {
        {
            Captured cap(CONSOLE_UTF8);
            dos_printf("%s", c.cp932.c_str());
            dos_eprintf("%s", c.cp932.c_str());
            EXPECT_EQ(cap.out_text(), c.utf8);
            EXPECT_EQ(cap.err_text(), c.utf8);
        }
        {
            Captured cap(CONSOLE_CP932);
            dos_printf("%s", c.cp932.c_str());
            EXPECT_EQ(cap.out_text(), c.sjis);
        }
    }
}

// A double-byte character split over two calls still converts as one.
TEST(Console, CharacterSplitAcrossCalls) {
    Captured cap(CONSOLE_UTF8);
    dos_printf("a\x95");
    dos_printf("\x5c" "b%d", 7);
    dos_puts("\x89\xb9");
    EXPECT_EQ(cap.out_text(), "a表b7音\n");
}

TEST(Console, EncodingFromLocale) {
    struct Case {
        const char* lc_all;
        const char* lc_ctype;
        const char* lang;
        int want;
    } cases[] = {
        {nullptr, nullptr, nullptr, CONSOLE_UTF8},
        {nullptr, nullptr, "ja_JP.UTF-8", CONSOLE_UTF8},
        {nullptr, nullptr, "ja_JP.SJIS", CONSOLE_CP932},
        {nullptr, "ja_JP.Shift_JIS", "C.UTF-8", CONSOLE_CP932},
        {"C.UTF-8", "ja_JP.SJIS", nullptr, CONSOLE_UTF8},
        {"ja_JP.CP932@euro", nullptr, nullptr, CONSOLE_CP932},
        {"", nullptr, "ja_JP.sjis", CONSOLE_CP932}, // an empty variable counts as unset
        {nullptr, nullptr, "POSIX", CONSOLE_UTF8},
    };
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::string saved[3];
    bool had[3];
    for (int i = 0; i < 3; i++) {
        const char* v = getenv(names[i]);
        had[i] = v != nullptr;
        if (v) saved[i] = v;
    }
    for (const Case& c : cases) {
        const char* values[] = {c.lc_all, c.lc_ctype, c.lang};
        for (int i = 0; i < 3; i++) {
            if (values[i]) setenv(names[i], values[i], 1);
            else unsetenv(names[i]);
        }
        EXPECT_EQ(console_encoding_from_locale(), c.want)
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " " << (c.lang ? c.lang : "-");
    }
    for (int i = 0; i < 3; i++) {
        if (had[i]) setenv(names[i], saved[i].c_str(), 1);
        else unsetenv(names[i]);
    }
}

namespace {

// What a child that prints "abc" to stdout and "e" to stderr, and then ends
// without flushing, leaves on 'out' (a pipe or a terminal) and on a pipe for stderr.
struct ChildOutput {
    std::string out, err;
};

ChildOutput run_child(int out_write_fd, int out_read_fd) {
    int err_pipe[2];
    if (pipe(err_pipe) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_write_fd, STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        console_init();
        console_set_encoding(CONSOLE_UTF8);
        dos_printf("abc");
        dos_eprintf("e");
        _exit(0); // no flush: whatever is still buffered is lost
    }
    close(out_write_fd);
    close(err_pipe[1]);
    int status;
    waitpid(pid, &status, 0);
    ChildOutput r;
    char buf[64];
    fcntl(out_read_fd, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(out_read_fd, buf, sizeof buf)) > 0;) r.out.append(buf, size_t(n));
    for (ssize_t n; (n = read(err_pipe[0], buf, sizeof buf)) > 0;) r.err.append(buf, size_t(n));
    close(err_pipe[0]);
    return r;
}

} // namespace

// Redirected standard output is fully buffered; a terminal gets every text at once;
// standard error is never buffered.
TEST(Console, BufferingFollowsTheOutput) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ChildOutput piped = run_child(p[1], p[0]);
    close(p[0]);
    EXPECT_EQ(piped.out, "") << "redirected output waits in the buffer";
    EXPECT_EQ(piped.err, "e");

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal";
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ChildOutput tty = run_child(slave, master);
    close(master);
    EXPECT_EQ(tty.out, "abc") << "a terminal gets the text without a flush";
    EXPECT_EQ(tty.err, "e");
}
