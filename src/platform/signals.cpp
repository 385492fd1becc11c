// Ctrl-C/Break as the real SIGINT: the first reaches the program, a second ends the run.
#include "platform/signals.h"
#include <signal.h>
#include <unistd.h>
#include "host/terminal.h"

static void (*program_handler_)(int) = nullptr;
static volatile sig_atomic_t count_ = 0;

// The program's handler only sets its flag; a second Ctrl-C while it has not
// ended yet means the user wants out now: the terminal back, status 130 as
// the shell gives for SIGINT.
static void on_sigint(int sig) {
    if (count_ == 0) {
        count_ = 1;
        if (program_handler_) program_handler_(sig);
        return;
    }
    terminal_restore();
    _exit(130);
}

void dos_signal_sigint(void (*handler)(int)) {
    program_handler_ = handler;
    struct sigaction sa{};
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
}
