// How a run ends. Whatever the way out (the program's end, a failed write, a
// signal), every open output is finished, the terminal is restored, and the
// process ends with one status: the program's, 3 after an output failed, or
// the signal's own.
//
// Outputs that need finishing register here once. A terminating signal that
// comes while one of them is open only sets a flag: the renderer's pump and
// every host wait loop call exit_poll(), which finishes the outputs outside
// the handler (libsndfile and stdio are not async-signal-safe) and then dies
// of the signal. With nothing to finish, or at a second signal, the handler
// restores the terminal, saves what async-signal-safe calls can save (a WAV
// file's sizes), and dies at once. A signal is acted on within 100 ms at any
// moment: where no exit_poll() comes within 50 ms of it (a write restarted
// on a pipe nobody reads), a timer takes the at-once way out, as it does
// when finishing the outputs for it takes more than 2 s.
#pragma once
#include <cstddef>
#include <csignal>

struct exit_output {
    // Async-signal-safe: true while there is something a signal's way out
    // must finish; null for an output that is finished only on the other ways
    // out (the console's buffered text).
    bool (*open)();
    // Finishes the output; 'at_once': the run ends now, nothing is waited for
    // (no play-out of the sound device). Failures go to output_error.
    void (*finish)(bool at_once);
    // Async-signal-safe: what can be saved when the process dies at once
    // (null: nothing).
    void (*die_now)();
};

// Registers an output; outputs are finished in the order added. At most a few.
void exit_add_output(const exit_output& o);

// The terminal's restore (async-signal-safe; host/terminal gives it when it
// takes a terminal): called on every way out after the outputs are finished,
// and first of all when the process dies at once.
void exit_set_terminal(void (*restore)());

// Installs the handler of every signal whose default action ends the process
// (SIGINT is the program's: platform/signals), except those not at their
// default at the first call (a SIGTERM ignored by nohup stays ignored). Safe
// to call more than once.
void exit_install_signals();

// The signal waiting to end the run, or 0.
extern volatile sig_atomic_t exit_signal;
// Finishes the outputs and dies of the waiting signal, unless none waits or
// the run is already ending (then it returns).
void exit_take_signal();
inline void exit_poll() {
    if (exit_signal) exit_take_signal();
}

// For signal handlers (the second Ctrl-C): 'sig' ends the run; deferred to
// exit_poll while an output is open and no signal waits yet, else at once.
void exit_on_signal(int sig);

// Writes the whole of p[0..n) to 'fd' as every output of the host does: the
// way out of a waiting signal is taken first (exit_poll), EINTR is retried
// and a descriptor left non-blocking is waited for. Returns 0, the write's
// errno, or ECANCELED when 'drop_on_signal' and a signal's way out follows
// (the text is dropped: the run is ending).
int exit_write_all(int fd, const char* p, size_t n, bool drop_on_signal);

// An output could not be written or closed: one line on stderr, "lurvik:
// NAME: REASON". While the run goes on, this ends it at once (every other
// output finished, the terminal restored) with status 3 and does not return;
// while the run is already ending, it returns and the end goes on (status 3,
// unless a signal's way out is taken). A signal that is waiting wins: its way
// out is taken instead, and EPIPE under a waiting SIGPIPE prints nothing.
void output_error(const char* name, int err);
void output_error_text(const char* name, const char* reason);

// True once the run is ending (outputs being finished).
bool exit_ending();

// The program's end: finishes every output in order (the sound device plays
// its queue out), checks the final flush of standard output and standard
// error, restores the terminal. Returns 'status', or 3 when an output failed;
// dies of a signal that came meanwhile.
int exit_finish(int status);

// Ends the run now: every output finished at once, the terminal restored,
// _exit(status) (3 when an output failed meanwhile).
[[noreturn]] void exit_now(int status);
// Ends the run at once, from inside an output that cannot finish: the
// terminal restored and every output's die-now (a WAV's sizes fixed, the
// title put back), then 'status'.
[[noreturn]] void exit_die_now(int status);
