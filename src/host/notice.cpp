// The host's lines in the middle of a run, kept out of the program's status line.
#include "host/notice.h"
#include <unistd.h>
#include <cstdio>
#include "host/run_exit.h"
#include "host/status_line.h"

static bool at_line_start_ = true; // where the console left the cursor
static std::string waiting_;       // lines not printed yet
static int shared_ = -1;           // -1 until asked: stdout and stderr are both terminals

static bool on_one_screen() {
    if (shared_ < 0) shared_ = isatty(STDOUT_FILENO) && isatty(STDERR_FILENO);
    return shared_ == 1;
}

// Standard error is unbuffered: the text goes out here, and a failure is
// seen at the run's final check of standard error (host/run_exit.h).
static void print(const std::string& text) { std::fputs(text.c_str(), stderr); }

void notice_console_wrote(bool at_line_start) {
    at_line_start_ = at_line_start;
    if (at_line_start_ && !waiting_.empty()) notice_flush();
}

void notice_say(const std::string& line) {
    // On the way out a standing status loses its host line first, so the
    // notice starts a line of its own.
    if (exit_ending()) {
        status_line_end_now();
        return print(line);
    }
    if (at_line_start_ || !on_one_screen()) return print(line);
    // A status line the host draws: the line goes above it, now.
    if (status_line_open()) return status_line_above(line);
    waiting_ += line;
}

void notice_flush() {
    if (waiting_.empty()) return;
    std::string text;
    text.swap(waiting_);
    // Ending in the middle of the status line: the line starts afresh.
    if (!at_line_start_) print("\n");
    print(text);
}
