// How a run ends: outputs finished, the terminal restored, one status.
#include "host/run_exit.h"
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

volatile sig_atomic_t exit_signal = 0;

namespace {

constexpr int MAX_OUTPUTS = 8;
exit_output outputs[MAX_OUTPUTS];
volatile sig_atomic_t output_count = 0; // entries below it are complete

enum { RUNNING = 0, ENDING = 1, ENDING_FOR_SIGNAL = 2 };
volatile sig_atomic_t state = RUNNING;
bool failed = false; // an output failed: the status is 3

bool installed = false;

// The terminal's restore, once it has a mode to restore (exit_set_terminal).
void (*volatile terminal_restore_hook)() = nullptr;

// Async-signal-safe.
void restore_terminal() {
    if (void (*restore)() = terminal_restore_hook) restore();
}

// A deferred signal is acted on within a bound whatever the run is doing.
// The wait loops, the pump and the decoder's I/O take it at once; a stretch
// that calls none of them (a write restarted after Ctrl-C, SA_RESTART, on a
// pipe nobody reads; a library's long computation) is cut short by a timer:
// if the way out has not begun WATCHDOG_NS after the signal, the timer's
// signal takes the way out at once, as a second signal does. A way out
// under way (outputs being finished) is given WATCHDOG_GRACE_S to end
// before the same happens. The timer speaks with a signal of its own, the
// last real-time one.
constexpr long WATCHDOG_NS = 50'000'000;
constexpr time_t WATCHDOG_GRACE_S = 2;
volatile sig_atomic_t grace_given = 0;
timer_t watchdog;
bool watchdog_made = false;
// The watchdog's signal as it was at start-up: when it came from elsewhere
// it ends the run as the other real-time signals do, unless it was ignored.
bool watchdog_signal_ends = false;

// Every signal whose default action ends the process, SIGINT aside. SIGABRT
// is never deferred: abort() does not come back. Faults (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL) and SIGTRAP/SIGSYS are left to their defaults and to
// debuggers and sanitizers.
const int DEFERRABLE[] = {SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE,   SIGALRM, SIGUSR1,
                          SIGUSR2, SIGXCPU, SIGXFSZ,   SIGVTALRM, SIGPROF, SIGPOLL,
                          SIGPWR,  SIGSTKFLT};

bool anything_open() {
    for (int i = 0; i < output_count; i++)
        if (outputs[i].open && outputs[i].open()) return true;
    return false;
}

// Async-signal-safe from here to die_of.
void save_what_can_be_saved() {
    restore_terminal();
    for (int i = 0; i < output_count; i++)
        if (outputs[i].die_now) outputs[i].die_now();
}

// The signal's usual status: its default action. The second Ctrl-C keeps the
// status 130 that the shell reports for SIGINT, as an exit.
[[noreturn]] void die_of(int sig) {
    if (sig == SIGINT) _exit(130);
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig); // not reached unless the signal cannot end the process
}

void on_signal(int sig) {
    exit_on_signal(sig);
}

void arm_watchdog(time_t s, long ns) {
    if (!watchdog_made) return;
    itimerspec t{};
    t.it_value.tv_sec = s;
    t.it_value.tv_nsec = ns;
    timer_settime(watchdog, 0, &t, nullptr); // async-signal-safe
}

void on_watchdog(int sig, siginfo_t* info, void*) {
    if (info->si_code != SI_TIMER) {
        if (watchdog_signal_ends) exit_on_signal(sig);
        return;
    }
    int waiting = exit_signal;
    if (!waiting) return;
    // The way out begun (for the signal, or the run's own end, which dies
    // of it after): it has its grace to finish.
    if (state != RUNNING && !grace_given) {
        grace_given = 1;
        arm_watchdog(WATCHDOG_GRACE_S, 0);
        return;
    }
    save_what_can_be_saved();
    die_of(waiting);
}

void on_abort(int) {
    save_what_can_be_saved();
    die_of(SIGABRT);
}

void finish_all(bool at_once, bool for_signal) {
    for (int i = 0; i < output_count; i++) {
        const exit_output& o = outputs[i];
        if (for_signal && !o.open) continue;
        o.finish(at_once);
    }
}

// The run's last words on standard output and standard error: what stdio
// still holds (the program's console keeps its own buffers, finished above).
void final_flush() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) failed = true;
    std::fflush(stderr);
    if (std::ferror(stderr)) failed = true;
}

} // namespace

void exit_set_terminal(void (*restore)()) { terminal_restore_hook = restore; }

void exit_add_output(const exit_output& o) {
    if (output_count == MAX_OUTPUTS) return;
    outputs[output_count] = o;
    output_count = output_count + 1;
}

void exit_install_signals() {
    if (installed) return;
    installed = true;
    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    for (int sig : DEFERRABLE) sigaddset(&sa.sa_mask, sig);
    // No SA_RESTART: a write blocked on a full pipe or terminal comes back
    // with EINTR, and its loop takes the signal's way out.
    sa.sa_flags = 0;
    auto install = [&](int sig, void (*handler)(int)) {
        struct sigaction old{};
        if (sigaction(sig, nullptr, &old) != 0) return;
        if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL) {
            sa.sa_handler = handler;
            sigaction(sig, &sa, nullptr);
        }
    };
    for (int sig : DEFERRABLE) install(sig, on_signal);
    const int watchdog_sig = SIGRTMAX;
    for (int sig = SIGRTMIN; sig < watchdog_sig; sig++) install(sig, on_signal);
    install(SIGABRT, on_abort);

    struct sigaction old{};
    if (sigaction(watchdog_sig, nullptr, &old) != 0) return;
    watchdog_signal_ends = !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL;
    sa.sa_sigaction = on_watchdog;
    sa.sa_flags = SA_SIGINFO;
    if (sigaction(watchdog_sig, &sa, nullptr) != 0) return;
    sigevent ev{};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = watchdog_sig;
    watchdog_made = timer_create(CLOCK_MONOTONIC, &ev, &watchdog) == 0;
}

void exit_on_signal(int sig) {
    int e = errno;
    if (!exit_signal && state != ENDING_FOR_SIGNAL && anything_open()) {
        exit_signal = sig;
        arm_watchdog(0, WATCHDOG_NS);
        errno = e;
        return;
    }
    save_what_can_be_saved();
    die_of(sig);
}

void exit_take_signal() {
    int sig = exit_signal;
    if (!sig || state != RUNNING) return;
    state = ENDING_FOR_SIGNAL;
    grace_given = 1;
    arm_watchdog(WATCHDOG_GRACE_S, 0);
    // The outputs' own writes must not raise a second signal: a trace on a
    // pipe whose reader is gone gives EPIPE instead.
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigprocmask(SIG_BLOCK, &pipe_set, nullptr);
    finish_all(true, true);
    restore_terminal();
    die_of(sig);
}

void output_error_text(const char* name, const char* reason) {
    if (exit_signal && state == RUNNING) exit_take_signal();
    // The run ends: a status line the host draws loses its host line and the
    // cursor goes to a fresh line, so that the message stands on its own.
    restore_terminal();
    std::fprintf(stderr, "lurvik: %s: %s\n", name, reason);
    failed = true;
    if (state == RUNNING) exit_now(3);
}

void output_error(const char* name, int err) {
    if (err == EPIPE && exit_signal == SIGPIPE) {
        failed = true;
        if (state == RUNNING) exit_take_signal();
        return;
    }
    output_error_text(name, std::strerror(err));
}

bool exit_ending() { return state != RUNNING; }

int exit_finish(int status) {
    exit_poll();
    state = ENDING;
    finish_all(false, false);
    final_flush();
    restore_terminal();
    if (int sig = exit_signal) {
        state = ENDING_FOR_SIGNAL;
        die_of(sig);
    }
    return failed ? 3 : status;
}

void exit_now(int status) {
    if (state == RUNNING) state = ENDING;
    finish_all(true, false);
    final_flush();
    restore_terminal();
    if (int sig = exit_signal) die_of(sig);
    _exit(failed ? 3 : status);
}

void exit_die_now(int status) {
    save_what_can_be_saved();
    _exit(status);
}

int exit_write_all(int fd, const char* p, size_t n, bool drop_on_signal) {
    while (n > 0) {
        exit_poll();
        if (drop_on_signal && exit_signal) return ECANCELED;
        ssize_t k = write(fd, p, n);
        if (k > 0) {
            p += k;
            n -= size_t(k);
            continue;
        }
        int e = k < 0 ? errno : EIO;
        if (e == EINTR) continue;
        if (e == EAGAIN || e == EWOULDBLOCK) {
            pollfd pf{fd, POLLOUT, 0};
            poll(&pf, 1, 100);
            continue;
        }
        return e;
    }
    return 0;
}
