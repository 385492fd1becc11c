// The host keyboard: terminal bytes to PC-98 make/release codes (tables),
// the lone-Esc timeout, and the terminal under a pseudo-terminal: raw while
// asked, its own mode back on request and on every way out (SIGTERM, SIGHUP,
// SIGQUIT, a second Ctrl-C), SIGTSTP/SIGCONT, the background, no terminal;
// the program under a terminal: keys typed, a signal mid-render, fg.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <chrono>
#include <string>
#include <thread>
#include <vector>
#include "host/keymap.h"
#include "host/terminal.h"
#include "platform/signals.h"
#include "support/sound_file.h"
#include "support/wave_bytes.h"

namespace {

std::vector<uint8_t> codes_of(const std::string& bytes) {
    key_parser p;
    std::vector<uint8_t> codes;
    keymap_feed(p, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, codes);
    return codes;
}

struct key_case {
    const char* bytes;
    std::vector<uint8_t> codes;
};

TEST(Keymap, HostKeysBecomePc98MakeAndReleaseCodes) {
    const key_case cases[] = {
        {"s", {0x1E, 0x9E}},
        {"S", {0x70, 0x1E, 0x9E, 0xF0}},           // inside SHIFT
        {"q", {0x60, 0xE0}},                       // q: STOP
        {"Q", {0x60, 0xE0}},
        {"w", {0x11, 0x91}},                       // its neighbour is a plain key
        {"p", {0x19, 0x99}},
        {"a", {0x1D, 0x9D}},
        {"1", {0x01, 0x81}},
        {"8", {0x08, 0x88}},
        {" ", {KEYMAP_PAUSE}},                     // the host's pause: no PC-98 code
        {"9", {KEYMAP_GAIN_DOWN}},                 // the host's gain
        {"0", {KEYMAP_GAIN_UP}},
        {")", {0x70, 0x09, 0x89, 0xF0}},           // shifted 9 is still the PC-98's (JIS: shift-9 is ')')
        {"\x1b[C", {KEYMAP_SEEK_10}},              // right, up: the host's seek
        {"\x1bOC", {KEYMAP_SEEK_10}},
        {"\x1b[A", {KEYMAP_SEEK_60}},
        {"\x1bOA", {KEYMAP_SEEK_60}},
        {"\x1b[B", {0x3D, 0xBD}},                  // down, left: the PC-98's
        {"\x1bOD", {0x3B, 0xBB}},
        {"\x1b" "9", {0x60, 0xE0, KEYMAP_GAIN_DOWN}}, // Alt-9: Esc, then 9
        {"s s", {0x1E, 0x9E, KEYMAP_PAUSE, 0x1E, 0x9E}},
        {"\r", {0x1C, 0x9C}},
        {"\n", {0x1C, 0x9C}},
        {"!", {0x70, 0x01, 0x81, 0xF0}},
        {"\x03", {0x60, 0xE0}},                    // Ctrl-C: STOP
        {"\x01", {0x74, 0x1D, 0x9D, 0xF4}},        // Ctrl-A inside CTRL
        {"\x1bOP", {0x62, 0xE2}},                  // f1
        {"\x1b[57362u", {0x60, 0xE0}},             // Pause: STOP
        {"\x1b[99~", {}},                          // a key the PC-98 lacks
        {"\x1bx", {0x60, 0xE0, 0x2A, 0xAA}},       // Alt-x: Esc, then x
        {"\xc3\xa9", {}},                          // a non-ASCII character
        {"sS\x03", {0x1E, 0x9E, 0x70, 0x1E, 0x9E, 0xF0, 0x60, 0xE0}},
    };
    for (const key_case& c : cases) EXPECT_EQ(codes_of(c.bytes), c.codes) << "bytes: " << c.bytes + (c.bytes[0] == 0x1B);
}

// The host's codes are never a PC-98 code: no byte but Space, 9 and 0, and
// no sequence but Right and Up, gives one.
TEST(Keymap, OnlyTheHostsKeysGiveHostCodes) {
    for (int b = 0; b < 256; b++) {
        if (b == 0x1B) continue;
        bool host = b == ' ' || b == '9' || b == '0';
        for (uint8_t code : codes_of(std::string(1, char(b)))) EXPECT_EQ(keymap_is_host(code), host) << b;
    }
    for (const char* tail : {"[B", "[D", "OB", "OD", "[H", "[F", "[2~", "[3~", "[5~", "[6~", "OP", "[21~", "[P"})
        for (uint8_t code : codes_of(std::string("\x1b") + tail)) EXPECT_FALSE(keymap_is_host(code)) << tail;
}

TEST(Keymap, LoneEscIsToldFromASequenceByTime) {
    key_parser p;
    std::vector<uint8_t> codes;
    const uint8_t esc = 0x1B;
    keymap_feed(p, &esc, 1, 0, codes);
    keymap_idle(p, KEYMAP_ESC_TIMEOUT_NS / 2, codes);
    EXPECT_TRUE(codes.empty());
    // The rest of a sequence arriving in time makes it that key...
    keymap_feed(p, reinterpret_cast<const uint8_t*>("[B"), 2, KEYMAP_ESC_TIMEOUT_NS / 2, codes);
    EXPECT_EQ(codes, (std::vector<uint8_t>{0x3D, 0xBD}));
    // ...and nothing more after the timeout: a lone Esc is STOP.
    codes.clear();
    keymap_feed(p, &esc, 1, 1'000'000'000, codes);
    keymap_idle(p, 1'000'000'000 + KEYMAP_ESC_TIMEOUT_NS, codes);
    EXPECT_EQ(codes, (std::vector<uint8_t>{0x60, 0xE0}));
}

// A child process with a pseudo-terminal as its controlling terminal and
// standard input; the parent keeps the master and its own view of the slave.
struct pty_child {
    pid_t pid = -1;
    int master = -1;
    int slave = -1;      // the parent's descriptor, for reading the mode
    int report = -1;     // what the child writes to its report pipe
    termios original{};  // the mode before the child ran
};

template <class F>
pty_child start_in_pty(F body) {
    pty_child c;
    c.master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(c.master);
    unlockpt(c.master);
    std::string name = ptsname(c.master);
    c.slave = open(name.c_str(), O_RDWR | O_NOCTTY);
    tcgetattr(c.slave, &c.original);
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return c;
    c.pid = fork();
    if (c.pid == 0) {
        close(pipe_fds[0]);
        rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        setsid();
        int s = open(name.c_str(), O_RDWR); // becomes the controlling terminal
        dup2(s, 0);
        _exit(body(pipe_fds[1]));
    }
    close(pipe_fds[1]);
    c.report = pipe_fds[0];
    return c;
}

// Waits for the child's next report byte (0 on timeout or end).
char next_report(const pty_child& c, int timeout_ms = 5000) {
    for (int waited = 0; waited < timeout_ms; waited += 5) {
        char b;
        fcntl(c.report, F_SETFL, O_NONBLOCK);
        if (read(c.report, &b, 1) == 1) return b;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

// Waits for the child to end or stop; its wait status, or -1 on timeout.
int wait_child(const pty_child& c, int options = 0, int timeout_ms = 5000) {
    for (int waited = 0; waited < timeout_ms; waited += 5) {
        int status;
        if (waitpid(c.pid, &status, WNOHANG | options) == c.pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    return -1;
}

termios mode_of(const pty_child& c) {
    termios t{};
    tcgetattr(c.slave, &t);
    return t;
}

bool same_mode(const termios& a, const termios& b) {
    return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_cc[VINTR] == b.c_cc[VINTR] &&
           a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

bool is_raw(const termios& t) { return !(t.c_lflag & (ICANON | ECHO)) && t.c_cc[VINTR] == _POSIX_VDISABLE; }

void close_child(pty_child& c) {
    close(c.master);
    close(c.slave);
    close(c.report);
}

// The child's usual start: the terminal raw, then 'R' to the parent.
int go_raw_and_report(int report) {
    if (!terminal_open(0)) return 10;
    terminal_set_raw(true);
    if (!terminal_is_raw()) return 11;
    return write(report, "R", 1) == 1 ? -1 : 12;
}

TEST(Terminal, RawWhileAskedThenItsOwnModeBack) {
    pty_child c = start_in_pty([](int report) {
        if (int e = go_raw_and_report(report); e >= 0) return e;
        // Read what the parent types, without waiting for a line.
        uint8_t buf[16];
        size_t n = 0;
        for (int i = 0; i < 400 && n == 0; i++) {
            n = terminal_read(buf, sizeof buf);
            usleep(5000);
        }
        if (n != 2 || buf[0] != 's' || buf[1] != 0x03) return 13;
        terminal_set_raw(false);
        if (terminal_is_raw() || terminal_read(buf, sizeof buf) != 0) return 14;
        return write(report, "C", 1) == 1 ? 0 : 15;
    });
    ASSERT_EQ(next_report(c), 'R');
    termios raw = mode_of(c);
    EXPECT_TRUE(is_raw(raw));
    EXPECT_FALSE(raw.c_iflag & IXON);
    EXPECT_TRUE(raw.c_lflag & ISIG); // Ctrl-Z and Ctrl-\ keep their signals
    ASSERT_EQ(write(c.master, "s\x03", 2), 2);
    ASSERT_EQ(next_report(c), 'C');
    EXPECT_TRUE(same_mode(mode_of(c), c.original));
    int status = wait_child(c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close_child(c);
}

TEST(Terminal, RestoredWhenASignalEndsTheRun) {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
        pty_child c = start_in_pty([](int report) {
            if (int e = go_raw_and_report(report); e >= 0) return e;
            for (;;) pause();
        });
        ASSERT_EQ(next_report(c), 'R') << sig;
        EXPECT_TRUE(is_raw(mode_of(c))) << sig;
        kill(c.pid, sig);
        int status = wait_child(c);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << ": " << status;
        EXPECT_TRUE(same_mode(mode_of(c), c.original)) << sig;
        close_child(c);
    }
}

volatile sig_atomic_t stop_flag = 0;

TEST(Terminal, SecondCtrlCEndsAtOnceWithTheTerminalRestored) {
    pty_child c = start_in_pty([](int report) {
        dos_signal_sigint([](int) { stop_flag = 1; });
        if (int e = go_raw_and_report(report); e >= 0) return e;
        while (!stop_flag) usleep(1000);
        if (write(report, "F", 1) != 1) return 16; // the program's handler ran
        for (;;) pause();
    });
    ASSERT_EQ(next_report(c), 'R');
    kill(c.pid, SIGINT);
    ASSERT_EQ(next_report(c), 'F');
    EXPECT_TRUE(is_raw(mode_of(c)));
    kill(c.pid, SIGINT);
    int status = wait_child(c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    EXPECT_TRUE(same_mode(mode_of(c), c.original));
    close_child(c);
}

TEST(Terminal, StopRestoresAndContinueMakesItRawAgain) {
    // A stop signal is only acted on outside an orphaned process group, so
    // the child plays the shell: the run is its job in a group of its own,
    // in the foreground; the child reports the job's pid, then 'S' when it
    // stopped and 'E' when it ended.
    pty_child c = start_in_pty([](int report) {
        pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            while (tcgetpgrp(0) != getpgrp()) usleep(1000);
            if (int e = go_raw_and_report(report); e >= 0) _exit(e);
            for (;;) pause();
        }
        setpgid(job, job);
        if (write(report, &job, sizeof job) != sizeof job) return 30;
        tcsetpgrp(0, job);
        int status;
        if (waitpid(job, &status, WUNTRACED) != job || !WIFSTOPPED(status)) return 31;
        if (write(report, "S", 1) != 1) return 32;
        waitpid(job, &status, 0);
        return write(report, "E", 1) == 1 ? 0 : 33;
    });
    pid_t job = 0;
    for (int i = 0; i < 1000 && read(c.report, &job, sizeof job) != sizeof job; i++) usleep(5000);
    ASSERT_GT(job, 0);
    ASSERT_EQ(next_report(c), 'R');
    EXPECT_TRUE(is_raw(mode_of(c)));
    kill(job, SIGTSTP);
    ASSERT_EQ(next_report(c), 'S');
    EXPECT_TRUE(same_mode(mode_of(c), c.original));
    kill(job, SIGCONT);
    bool raw_again = false;
    for (int i = 0; i < 400 && !raw_again; i++, usleep(5000)) raw_again = is_raw(mode_of(c));
    EXPECT_TRUE(raw_again);
    kill(job, SIGTERM);
    EXPECT_EQ(next_report(c), 'E');
    EXPECT_TRUE(same_mode(mode_of(c), c.original));
    int status = wait_child(c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close_child(c);
}

TEST(Terminal, BackgroundProcessLeavesTheTerminalAlone) {
    pty_child c = start_in_pty([](int report) {
        // Hand the foreground to another process group: this one is in the
        // background now, where a mode change would stop it with SIGTTOU.
        pid_t other = fork();
        if (other == 0) {
            setpgid(0, 0);
            for (;;) pause();
        }
        setpgid(other, other);
        if (tcsetpgrp(0, other) != 0) return 20;
        signal(SIGTTOU, SIG_DFL);
        bool ok = terminal_open(0);
        terminal_set_raw(true);
        uint8_t buf[4];
        bool quiet = !terminal_is_raw() && terminal_read(buf, sizeof buf) == 0;
        terminal_set_raw(false);
        kill(other, SIGKILL);
        return ok && quiet && write(report, "B", 1) == 1 ? 0 : 21;
    });
    EXPECT_EQ(next_report(c), 'B');
    int status = wait_child(c, WUNTRACED);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(same_mode(mode_of(c), c.original));
    close_child(c);
}

TEST(Terminal, InputThatIsNoTerminalGivesNoKeys) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "s", 1), 1);
    EXPECT_FALSE(terminal_open(fds[0]));
    terminal_set_raw(true);
    EXPECT_FALSE(terminal_is_raw());
    uint8_t buf[4];
    EXPECT_EQ(terminal_read(buf, sizeof buf), 0u);
    terminal_set_raw(false);
    char left;
    EXPECT_EQ(read(fds[0], &left, 1), 1); // the byte was not taken
    close(fds[0]);
    close(fds[1]);
}

// ---- The program under a terminal ---------------------------------------

// Runs the built program on 'wav' with a pseudo-terminal as its terminal
// (live output on SDL's dummy device, so it plays in real time), types
// 'keys' once it is playing, and returns what it printed; 'status' its wait status.
std::string run_and_type(const std::string& wav, const std::string& keys, int& status, termios& after,
                         termios& before) {
    pty_child c = start_in_pty([&](int) {
        dup2(0, 1);
        dup2(0, 2);
        setenv("LURVIK_OUT", "device", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execl(LURVIK_BIN, "lurvik", wav.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    before = c.original;
    std::string text;
    fcntl(c.master, F_SETFL, O_NONBLOCK);
    auto pull = [&] {
        char buf[256];
        for (ssize_t n; (n = read(c.master, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    };
    bool typed = false;
    status = -1;
    for (int waited = 0; waited < 10000; waited += 5) {
        pull();
        if (!typed && text.find("playing now") != std::string::npos) {
            usleep(200'000);
            if (write(c.master, keys.data(), keys.size()) != ssize_t(keys.size())) break;
            typed = true;
        }
        int st;
        if (waitpid(c.pid, &st, WNOHANG) == c.pid) {
            status = st;
            break;
        }
        usleep(5000);
    }
    if (status == -1) kill(c.pid, SIGKILL), waitpid(c.pid, nullptr, 0);
    pull();
    after = mode_of(c);
    close_child(c);
    return text;
}

struct typed_case {
    const char* keys;
    const char* status_text; // the file's last status
};

TEST(HostKeys, KeysTypedWhilePlayingReachTheProgram) {
    // Two seconds of sound; each key ends it early, and the terminal is the
    // same afterwards.
    TempDir dir;
    std::string wav = dir.write("long.wav", WaveBytes().riff().fmt(1, 1, 22050, 8).data(Bytes(44100, 0x90)).bytes());
    for (typed_case c : {typed_case{"\x1b", "stopped"}, {"\x03", "stopped"}, {"q", "stopped"}, {"s", "skipped"}}) {
        int status;
        termios before, after;
        auto t0 = std::chrono::steady_clock::now();
        std::string text = run_and_type(wav, c.keys, status, after, before);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.status_text << ": " << status << "\n" << text;
        EXPECT_NE(text.find(c.status_text), std::string::npos) << text;
        EXPECT_LT(took, 1.9) << c.status_text;
        EXPECT_TRUE(same_mode(after, before)) << c.status_text;
    }
}

} // namespace

namespace {

// Reads what the child wrote to the terminal so far.
void pull_text(const pty_child& c, std::string& text) {
    fcntl(c.master, F_SETFL, O_NONBLOCK);
    char buf[256];
    for (ssize_t n; (n = read(c.master, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
}

bool wait_raw(const pty_child& c, std::string& text, bool raw, int timeout_ms = 5000) {
    for (int waited = 0; waited < timeout_ms; waited += 5) {
        pull_text(c, text);
        if (is_raw(mode_of(c)) == raw) return true;
        usleep(5000);
    }
    return false;
}

TEST(HostKeys, ASignalWhilePlayingRestoresTheTerminalAndFinishesTheFile) {
    // The program renders to a file, repeating, with its keyboard handler in
    // place (the terminal raw); the signal's way out leaves both as they
    // should be.
    TempDir dir;
    std::string wav = dir.write("in.wav", WaveBytes().riff().fmt(1, 1, 22050, 8).data(byte_ramp(11025)).bytes());
    std::string out = dir.path() + "/out.wav";
    for (int sig : {SIGTERM, SIGPIPE, SIGUSR1}) {
        unlink(out.c_str());
        pty_child c = start_in_pty([&](int) {
            dup2(0, 1);
            dup2(0, 2);
            unsetenv("LURVIK_TRACE");
            unsetenv("LURVIK_KEYS");
            setenv("LURVIK_OUT", ("wav:" + out).c_str(), 1);
            execl(LURVIK_BIN, "lurvik", "/r", wav.c_str(), static_cast<char*>(nullptr));
            return 127;
        });
        std::string text;
        ASSERT_TRUE(wait_raw(c, text, true)) << sig << ": " << text;
        for (int waited = 0; waited < 5000 && file_size(out) < 100000; waited += 2) usleep(2000);
        kill(c.pid, sig);
        int status = wait_child(c);
        pull_text(c, text);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << ": " << status << "\n" << text;
        EXPECT_TRUE(same_mode(mode_of(c), c.original)) << sig;
        int64_t on_disk = (file_size(out) - wav_data_offset(out)) / 4;
        EXPECT_GT(on_disk, 0) << sig;
        EXPECT_EQ(wav_header_frames(out), on_disk) << sig;
        close_child(c);
    }
}

TEST(HostKeys, BroughtToTheForegroundWithoutAStopGetsRawModeAndKeys) {
    // The child plays the shell: the run starts as a job in the background
    // (its own process group, not the terminal's), so raw mode is left out;
    // then the shell hands it the terminal as fg does for a job that was
    // never stopped: no SIGCONT. Raw mode follows at the next key poll, and
    // a key typed then reaches the program.
    TempDir dir;
    std::string wav = dir.write("long.wav", WaveBytes().riff().fmt(1, 1, 22050, 8).data(Bytes(22050 * 4, 0x90)).bytes());
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pty_child c = start_in_pty([&](int) {
        close(go[1]);
        pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            dup2(0, 1);
            dup2(0, 2);
            unsetenv("LURVIK_TRACE");
            unsetenv("LURVIK_KEYS");
            setenv("LURVIK_OUT", "device", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            execl(LURVIK_BIN, "lurvik", wav.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        setpgid(job, job);
        char b;
        if (read(go[0], &b, 1) != 1) return 40;
        if (tcsetpgrp(0, job) != 0) return 41;
        int status;
        if (waitpid(job, &status, 0) != job) return 42;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    });
    close(go[0]);
    std::string text;
    for (int waited = 0; waited < 5000 && text.find("playing now") == std::string::npos; waited += 5) {
        pull_text(c, text);
        usleep(5000);
    }
    ASSERT_NE(text.find("playing now"), std::string::npos) << text;
    usleep(100'000);
    EXPECT_FALSE(is_raw(mode_of(c))) << "raw mode from the background";
    ASSERT_EQ(write(go[1], "f", 1), 1);
    EXPECT_TRUE(wait_raw(c, text, true, 2000)) << "not raw in the foreground";
    ASSERT_EQ(write(c.master, "\x1b", 1), 1); // Esc: STOP
    int status = wait_child(c, 0, 10000);
    pull_text(c, text);
    close(go[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << text;
    EXPECT_NE(text.find("stopped"), std::string::npos) << text;
    EXPECT_TRUE(same_mode(mode_of(c), c.original));
    close_child(c);
}

} // namespace
