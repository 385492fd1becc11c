// Ctrl-C/Break as the real SIGINT: the first reaches the program, a second ends the run.
#include "platform/signals.h"
#include <signal.h>
#include "host/run_exit.h"

static void (*program_handler_)(int) = nullptr;
static volatile sig_atomic_t count_ = 0;

// The program's handler only sets its flag; a second Ctrl-C while it has not
// ended yet means the user wants out now: every output finished (at the next
// pump or wait; at once when none is open, or at a third), the terminal
// back, status 130 as the shell gives for SIGINT. Before the program has a
// handler of its own, the first Ctrl-C is such an end already.
static void on_sigint(int sig) {
    if (count_ == 0 && program_handler_) {
        count_ = 1;
        program_handler_(sig);
        return;
    }
    exit_on_signal(sig);
}

static void install(int flags) {
    struct sigaction sa{};
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    sigaction(SIGINT, &sa, nullptr);
}

void dos_signal_init() {
    struct sigaction old{};
    if (sigaction(SIGINT, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL)
        install(0);
}

void dos_signal_sigint(void (*handler)(int)) {
    program_handler_ = handler;
    // The program goes on after its handler: interrupted calls go on too.
    install(SA_RESTART);
}

int dos_signal_count() { return count_; }
