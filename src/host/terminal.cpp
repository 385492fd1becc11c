// The host terminal: raw mode on request, restored on every way out.
#include "host/terminal.h"
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <time.h>
#include <cerrno>
#include <cstdlib>
#include "host/run_exit.h"
#include "host/status_line.h"
#include "host/title.h"

static int fd_ = -1;                     // the keyboard's descriptor
static bool is_tty_ = false;
static struct termios saved_;            // the terminal's own mode, from terminal_open
static volatile sig_atomic_t want_raw_ = 0; // the program reads the keyboard itself
static volatile sig_atomic_t raw_ = 0;      // raw mode is in force
static bool hooked_ = false;

// A process outside the terminal's foreground group must not change its mode
// (it would be stopped by SIGTTOU) nor read it (SIGTTIN).
static bool in_foreground() {
    pid_t fg = tcgetpgrp(fd_);
    return fg == -1 || fg == getpgrp();
}

// tcsetattr with SIGTTOU held off, so that restoring from the background
// does not stop the process.
static void set_mode(const struct termios& mode) {
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    sigprocmask(SIG_BLOCK, &block, &old);
    while (tcsetattr(fd_, TCSANOW, &mode) != 0 && errno == EINTR) {}
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

static void apply_raw() {
    if (!is_tty_ || raw_ || !want_raw_ || !in_foreground()) return;
    struct termios raw = saved_;
    raw.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
    raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR);
    raw.c_cc[VINTR] = _POSIX_VDISABLE; // Ctrl-C is the STOP key now
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    set_mode(raw);
    raw_ = 1;
}

void terminal_restore() {
    if (!is_tty_ || !raw_) return;
    set_mode(saved_);
    raw_ = 0;
}

// Ctrl-Z or kill -TSTP: the status block erased, the terminal's title put
// back, the mode restored, stop; when continued, raw again, and the block
// and title drawn again at the next pump.
static void on_stop(int sig) {
    int e = errno;
    bool was_raw = raw_;
    status_line_stop_now();
    title_stop_now();
    terminal_restore();
    signal(sig, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(sig);
    // Continued here.
    struct sigaction sa{};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
    if (was_raw) apply_raw();
    status_line_continued();
    errno = e;
}

static void on_continue(int) {
    int e = errno;
    apply_raw();
    status_line_continued();
    errno = e;
}

// Every way out: a status that stands keeps its text, loses its host line,
// and leaves the cursor on a fresh line for the shell.
static void restore_all() {
    status_line_end_now();
    terminal_restore();
}

static void at_exit() { restore_all(); }

bool terminal_open(int fd) {
    fd_ = fd;
    // Only a character device can be a terminal: pipes and files are told
    // apart without a single terminal call.
    struct stat st;
    is_tty_ = fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && isatty(fd) && tcgetattr(fd, &saved_) == 0;
    // A status line drawn on standard output needs the same ways out and the
    // same stop and continue, whatever the keyboard is.
    if ((!is_tty_ && !status_line_active()) || hooked_) return is_tty_;
    hooked_ = true;
    std::atexit(at_exit);
    // Every way out of the run, and every signal that ends the process,
    // restores the terminal.
    exit_set_terminal(restore_all);
    exit_install_signals();
    // A stop and the continue that follows are no reason for a write to fail.
    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = on_stop;
    sigaction(SIGTSTP, &sa, nullptr);
    sa.sa_handler = on_continue;
    sigaction(SIGCONT, &sa, nullptr);
    return true;
}

void terminal_set_raw(bool raw) {
    // A new handler sees only what is typed from now on: keys typed before
    // it went to the system, as on the machine (in the foreground only: a
    // flush from the background would stop the process, SIGTTOU).
    if (raw && !want_raw_ && is_tty_ && in_foreground()) tcflush(fd_, TCIFLUSH);
    want_raw_ = raw;
    if (raw) apply_raw();
    else terminal_restore();
}

bool terminal_is_raw() { return raw_; }

bool terminal_wants_raw() { return is_tty_ && want_raw_; }

size_t terminal_read(uint8_t* buf, size_t cap) {
    if (!is_tty_ || !want_raw_) return 0;
    if (!in_foreground()) {
        // Put in the background while raw: leave the terminal to the shell.
        terminal_restore();
        return 0;
    }
    // Started in the background and brought to the foreground (fg) without
    // ever being stopped, so no SIGCONT said so: raw from now on.
    if (!raw_) apply_raw();
    if (!raw_) return 0;
    struct pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return 0;
    ssize_t n = read(fd_, buf, cap);
    return n > 0 ? size_t(n) : 0;
}

void terminal_wait(int timeout_ms) {
    exit_poll();
    if (is_tty_ && raw_ && in_foreground()) {
        struct pollfd p{fd_, POLLIN, 0};
        poll(&p, 1, timeout_ms); // EINTR: a signal came, and the caller looks again
    } else {
        timespec t{time_t(timeout_ms / 1000), long(timeout_ms % 1000) * 1'000'000};
        nanosleep(&t, nullptr);
    }
    exit_poll();
    status_line_pump();
    title_pump();
}
