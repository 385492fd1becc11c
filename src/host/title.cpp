// The terminal's title, on the terminal of standard error (else standard output).
#include "host/title.h"
#include <signal.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include "host/run_exit.h"

static int fd_ = -2;                      // -2 until asked; -1 when no title is shown
static volatile sig_atomic_t pushed_ = 0; // the terminal's own title is on the stack
static volatile sig_atomic_t stopped_ = 0; // put back by a stop: shown again once continued
static std::string last_;                  // the title shown last

static const char PUSH[] = "\x1b[22;0t";
static const char POP[] = "\x1b[23;0t";

bool title_wanted() {
    if (fd_ == -2) {
        fd_ = -1;
        const char* term = std::getenv("TERM");
        if (term && *term && std::strcmp(term, "dumb") != 0) {
            if (isatty(STDERR_FILENO)) fd_ = STDERR_FILENO;
            else if (isatty(STDOUT_FILENO)) fd_ = STDOUT_FILENO;
        }
    }
    return fd_ >= 0;
}

static const char* fd_name() { return fd_ == STDERR_FILENO ? "standard error" : "standard output"; }

// The whole text, as the console writes; the title is put back on a
// signal's way out too, so a waiting signal does not drop it.
static void write_all(const std::string& text) {
    int e = exit_write_all(fd_, text.data(), text.size(), false);
    if (e == 0) return;
    const char* name = fd_name();
    pushed_ = 0; // nothing more goes to this terminal
    fd_ = -1;
    output_error(name, e);
}

void title_show(const std::string& text) {
    if (!title_wanted()) return;
    std::string out;
    if (!pushed_) out = PUSH;
    out += "\x1b]0;";
    for (char c : text) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    out += '\a';
    last_ = text;
    // The stop handler pops the title only when it was pushed: no stop may
    // come between the flag and the push it stands for.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTSTP);
    sigprocmask(SIG_BLOCK, &block, &old);
    stopped_ = 0;
    pushed_ = 1;
    write_all(out);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool title_is_shown() { return pushed_; }

void title_put_back(bool) {
    if (!pushed_ || fd_ < 0) return;
    pushed_ = 0;
    write_all(POP);
}

void title_die_now() {
    if (!pushed_ || fd_ < 0) return;
    pushed_ = 0;
    ssize_t k;
    do k = write(fd_, POP, sizeof POP - 1);
    while (k < 0 && errno == EINTR);
}

void title_stop_now() {
    if (!pushed_ || fd_ < 0) return;
    title_die_now();
    stopped_ = 1;
}

void title_pump() {
    if (stopped_ && !pushed_) title_show(last_);
}
