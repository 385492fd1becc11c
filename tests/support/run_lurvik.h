// Test helper: runs the built lurvik executable and captures what it prints.
#pragma once
#include <string>
#include <vector>

struct LurvikRun {
    int status = -1;        // exit status; -1 when it did not exit normally
    int signal = 0;         // the signal that ended it, 0 when none
    bool timed_out = false; // killed after the timeout
    std::string out;        // standard output bytes
    std::string err;        // standard error bytes
};

struct LurvikOptions {
    // "NAME=VALUE" sets a variable, "NAME" alone removes it. Applied after the
    // defaults: every inherited LURVIK_* variable is removed and LURVIK_OUT=null
    // is set, so that a run is hermetic and silent unless a test says otherwise.
    std::vector<std::string> env;
    std::string cwd;          // working directory; empty = the test's own
    double timeout_s = 30.0;  // a hang is killed (SIGKILL) and reported as timed_out
    std::string stdin_bytes;  // standard input (a pipe); empty = /dev/null

    // Chainable: run_lurvik({"a"}, LurvikOptions().with_env("LURVIK_MACHINE=fm=off").in(dir))
    LurvikOptions& with_env(const std::string& item) { env.push_back(item); return *this; }
    LurvikOptions& in(const std::string& dir) { cwd = dir; return *this; }
    LurvikOptions& timeout(double seconds) { timeout_s = seconds; return *this; }
    LurvikOptions& input(const std::string& bytes) { stdin_bytes = bytes; return *this; }
};

// Runs LURVIK_BIN with 'args' (argument 0 is supplied). Standard input is
// /dev/null unless 'stdin_bytes' is given, so no key ever arrives from a terminal.
LurvikRun run_lurvik(const std::vector<std::string>& args, const LurvikOptions& options = {});

// The same for any executable path.
LurvikRun run_program(const std::string& program, const std::vector<std::string>& args,
                      const LurvikOptions& options = {});
