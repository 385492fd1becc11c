// Test helper: runs the built lurvik executable and captures what it prints.
#pragma once
#include <sys/types.h>
#include <functional>
#include <string>
#include <vector>

struct LurvikRun {
    int status = -1;        // exit status; -1 when it did not exit normally
    int signal = 0;         // the signal that ended it, 0 when none
    bool timed_out = false; // killed after the timeout
    std::string out;        // standard output bytes
    std::string err;        // standard error bytes
    double wall_s = 0;      // from the start to the exit, by the steady clock
    double cpu_s = 0;       // user + system time of the process
    long max_rss_kb = 0;    // its peak resident memory
};

struct LurvikOptions {
    // "NAME=VALUE" sets a variable, "NAME" alone removes it. Applied after the
    // defaults: every inherited LURVIK_* variable is removed and LURVIK_OUT=null
    // is set, so that a run is hermetic and silent unless a test says otherwise.
    std::vector<std::string> env;
    std::string cwd;          // working directory; empty = the test's own
    double timeout_s = 30.0;  // a hang is killed (SIGKILL) and reported as timed_out
    std::string stdin_bytes;  // standard input (a pipe); empty = /dev/null
    // The child's own set-up before exec: descriptors left closed (0, 1 or
    // 2; a closed 1 or 2 is not captured), standard output or error to a file
    // instead of the pipe (such as /dev/full), standard output to a pipe that
    // nobody reads (closed at its other end), a file size limit (RLIMIT_FSIZE,
    // bytes; -1 none), signals ignored (SIG_IGN, as nohup leaves them).
    std::vector<int> closed_fds;
    std::string stdout_path, stderr_path;
    bool stdout_unread = false;
    bool stdout_nonblocking = false; // O_NONBLOCK on standard output, as another program may leave it
    long long file_size_limit = -1;
    std::vector<int> ignored_signals;
    // Called in the parent once the child runs (its pid), before its output
    // is read to the end: to send it signals mid-run.
    std::function<void(pid_t)> while_running;

    // Chainable: run_lurvik({"a"}, LurvikOptions().with_env("LURVIK_MACHINE=fm=off").in(dir))
    LurvikOptions& with_env(const std::string& item) { env.push_back(item); return *this; }
    LurvikOptions& in(const std::string& dir) { cwd = dir; return *this; }
    LurvikOptions& timeout(double seconds) { timeout_s = seconds; return *this; }
    LurvikOptions& input(const std::string& bytes) { stdin_bytes = bytes; return *this; }
    LurvikOptions& closing(int fd) { closed_fds.push_back(fd); return *this; }
    LurvikOptions& stdout_to(const std::string& path) { stdout_path = path; return *this; }
    LurvikOptions& stderr_to(const std::string& path) { stderr_path = path; return *this; }
    LurvikOptions& stdout_nobody_reads() { stdout_unread = true; return *this; }
    LurvikOptions& stdout_without_blocking() { stdout_nonblocking = true; return *this; }
    LurvikOptions& file_limit(long long bytes) { file_size_limit = bytes; return *this; }
    LurvikOptions& ignoring(int sig) { ignored_signals.push_back(sig); return *this; }
    LurvikOptions& during(std::function<void(pid_t)> f) { while_running = std::move(f); return *this; }
};

// Runs LURVIK_BIN with 'args' (argument 0 is supplied). Standard input is
// /dev/null unless 'stdin_bytes' is given, so no key ever arrives from a terminal.
LurvikRun run_lurvik(const std::vector<std::string>& args, const LurvikOptions& options = {});

// The same for any executable path.
LurvikRun run_program(const std::string& program, const std::vector<std::string>& args,
                      const LurvikOptions& options = {});

// The environment a run gets: this process's, without any LURVIK_* variable,
// with LURVIK_OUT=null, then 'extra' applied ("NAME=VALUE" sets, "NAME" removes).
std::vector<std::string> lurvik_env(const std::vector<std::string>& extra);
