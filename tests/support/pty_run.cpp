// Test helper: lurvik under a pseudo-terminal.
#include "support/pty_run.h"
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <thread>
#include "support/run_lurvik.h"

// Runs the program on the slave side of a pseudo-terminal while the test holds the master. Output
// gathers in text_ through pull, which never blocks, so the waiting methods poll every 2 ms. The
// child can be reaped just once: running does it and records this in ended_, which wait_end and
// the destructor go by. When set-up fails early, pid and job stay -1.
PtyRun::PtyRun(const std::vector<std::string>& args, const std::vector<std::string>& env_items, PtyShape shape) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    std::string name = ptsname(master_);
    // O_NOCTTY keeps this from becoming the test's own controlling terminal. The mode is read
    // before the fork, so the run cannot have changed it yet.
    slave_ = open(name.c_str(), O_RDWR | O_NOCTTY);
    tcgetattr(slave_, &before);
    if (shape.cols || shape.rows) {
        winsize ws{shape.rows, shape.cols, 0, 0};
        ioctl(slave_, TIOCSWINSZ, &ws);
    }
    int job_pipe[2] = {-1, -1};
    if (shape.job && pipe(job_pipe) != 0) return;
    fcntl(master_, F_SETFL, O_NONBLOCK);
    std::vector<std::string> env = lurvik_env(env_items);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = LURVIK_BIN;
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
        rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        // A new session has no controlling terminal, so the open that follows, without O_NOCTTY,
        // makes this one it.
        setsid();
        int s = open(name.c_str(), O_RDWR); // the controlling terminal
        if (s < 0 || dup2(s, 0) < 0 || dup2(s, 1) < 0 || dup2(s, 2) < 0) _exit(127);
        if (shape.job) {
            // The shell's part: the job in a group of its own, in the
            // foreground; its end is this process's end.
            signal(SIGTTOU, SIG_IGN);
            pid_t j = fork();
            if (j == 0) {
                setpgid(0, 0);
                // An ignored signal stays ignored through execve, so the default is put back. The
                // loop then holds the program until its group is in the foreground.
                signal(SIGTTOU, SIG_DFL);
                while (tcgetpgrp(0) != getpgrp()) usleep(1000);
                execve(argv[0], argv.data(), envp.data());
                _exit(127);
            }
            // Parent and job both set the group, so it exists before tcsetpgrp whichever of them
            // runs first.
            setpgid(j, j);
            tcsetpgrp(0, j);
            if (write(job_pipe[1], &j, sizeof j) != sizeof j) _exit(127);
            int status;
            // WUNTRACED also reports stops; those are passed over, so this process outlives a
            // stopped job and waits for its real end.
            while (waitpid(j, &status, WUNTRACED) == j && WIFSTOPPED(status)) {}
            // Dying of the same signal gives the test's waitpid the status the job itself had, not
            // an ordinary exit code.
            if (WIFSIGNALED(status)) {
                signal(WTERMSIG(status), SIG_DFL);
                raise(WTERMSIG(status));
            }
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    job = pid;
    if (shape.job) {
        // With this end closed, the read returns 0 if the child dies before it sends the job's
        // pid; job then stays equal to pid.
        close(job_pipe[1]);
        pid_t j = -1;
        if (read(job_pipe[0], &j, sizeof j) == sizeof j) job = j;
        close(job_pipe[0]);
    }
}

void PtyRun::resize(unsigned short cols, unsigned short rows) {
    winsize ws{rows, cols, 0, 0};
    ioctl(master_, TIOCSWINSZ, &ws);
    kill(job, SIGWINCH);
}

PtyRun::~PtyRun() {
    if (pid > 0 && !ended_) {
        // The job goes first: killing just its parent would leave it running.
        if (job != pid && job > 0) kill(job, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

void PtyRun::pull() {
    char buf[512];
    // The master is non-blocking, so the loop ends with -1 as soon as nothing is waiting.
    for (ssize_t n; (n = read(master_, buf, sizeof buf)) > 0;) text_.append(buf, size_t(n));
}

const std::string& PtyRun::text() {
    pull();
    return text_;
}

size_t PtyRun::wait_for(const std::string& what, double timeout_s, size_t from) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    for (;;) {
        pull();
        size_t at = text_.size() > from ? text_.find(what, from) : std::string::npos;
        // The search comes before the clock, so even a timeout of 0 looks once at what has been
        // shown.
        if (at != std::string::npos || std::chrono::steady_clock::now() > end) return at;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void PtyRun::type(const std::string& keys) {
    if (write(master_, keys.data(), keys.size()) != ssize_t(keys.size())) {}
}

bool PtyRun::running() {
    if (ended_) return false;
    int status;
    if (waitpid(pid, &status, WNOHANG) != pid) return true;
    // Reaped here: wait_end has no status left to collect.
    ended_ = true;
    last_status_ = status;
    return false;
}

int PtyRun::wait_end(double timeout_s) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (running()) {
        // Reading goes on while waiting: a program blocked on a full terminal buffer would never
        // end.
        pull();
        if (std::chrono::steady_clock::now() > end) {
            if (job != pid && job > 0) kill(job, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            ended_ = true;
            pull();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Takes in what was written between the last pull and the exit.
    pull();
    return last_status_;
}

termios PtyRun::mode() {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
}

bool same_terminal_mode(const termios& a, const termios& b) {
    return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_cc[VINTR] == b.c_cc[VINTR] &&
           a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}
