// Test helper: the built lurvik under a pseudo-terminal, which is its
// controlling terminal and its standard input, output and error, as in an
// interactive shell; the test reads what it shows and types keys.
#pragma once
#include <sys/types.h>
#include <termios.h>
#include <string>
#include <vector>

// The terminal's size (0: as the pseudo-terminal starts, 0 x 0) and whether
// the run is a shell's job: in a process group of its own, in the
// foreground, under a parent in the same session, so that a stop signal
// stops it (one in an orphaned group, as a session leader is, is not
// stopped by SIGTSTP).
struct PtyShape {
    unsigned short cols = 0, rows = 0;
    bool job = false;
};

struct PtyRun {
    // Starts LURVIK_BIN with 'args'; 'env' as for run_lurvik (LURVIK_* cleared,
    // LURVIK_OUT=null, then "NAME=VALUE" set and "NAME" removed).
    PtyRun(const std::vector<std::string>& args, const std::vector<std::string>& env, PtyShape shape = {});
    ~PtyRun(); // a run still going is killed

    // Everything shown so far (reads what is waiting first).
    const std::string& text();
    // Waits until the text shown from 'from' on holds 'what'; its position
    // there, or npos after 'timeout_s'.
    size_t wait_for(const std::string& what, double timeout_s = 10, size_t from = 0);
    void type(const std::string& keys);
    bool running();
    // Waits for the end: the wait status, or -1 when it had to be killed.
    int wait_end(double timeout_s = 15);
    // The terminal's mode now and before the run.
    termios mode();
    termios before{};

    // A new size, and SIGWINCH to the run, as a terminal's resize sends.
    void resize(unsigned short cols, unsigned short rows);

    pid_t pid = -1; // the child waited for
    pid_t job = -1; // the lurvik process itself (pid, or the job's under its parent)

private:
    void pull();
    int master_ = -1;
    int slave_ = -1; // kept open so that the mode can be read after the end
    bool ended_ = false;
    int last_status_ = -1;
    std::string text_;
};

// The terminal modes that lurvik changes are the same in 'a' and 'b'.
bool same_terminal_mode(const termios& a, const termios& b);
