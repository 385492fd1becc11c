// Test helper: runs the built lurvik executable and captures what it prints.
#include "support/run_lurvik.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a program with its standard streams redirected, collects its output until both pipes close
// or the time is up, then reaps it and reports status, times and peak memory. lurvik_env builds
// the environment; run_program does the work, and run_lurvik supplies the path. Strings and
// pointer arrays are built before the fork, since the child may not allocate. A failure to set up
// or fork returns the result with its defaults, status -1.
extern char** environ;

std::vector<std::string> lurvik_env(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; e++)
        if (std::strncmp(*e, "LURVIK_", 7) != 0) env.emplace_back(*e);
    auto set = [&env](const std::string& item) {
        // Without a '=' find gives npos, so the whole item is the name and it is removed but not
        // added again.
        std::string name = item.substr(0, item.find('='));
        for (size_t i = 0; i < env.size(); i++)
            if (env[i].compare(0, name.size() + 1, name + "=") == 0) {
                // The old entry goes before the new one is added, so the later item wins:
                // LURVIK_OUT=x in 'extra' replaces the null set first. Matching name and '='
                // together keeps LURVIK_OUT from hitting LURVIK_OUTPUT.
                env.erase(env.begin() + long(i));
                break;
            }
        if (item.find('=') != std::string::npos) env.push_back(item);
    };
    set("LURVIK_OUT=null");
    for (const std::string& item : extra) set(item);
    return env;
}

LurvikRun run_program(const std::string& program, const std::vector<std::string>& args,
                      const LurvikOptions& options) {
    LurvikRun run;
    std::vector<std::string> env = lurvik_env(options.env);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // These pointers lead into env's strings, so env must not change from here to the exec.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
    // O_CLOEXEC drops the pipe ends at exec, while the dup2 copies on 0, 1 and 2 stay open.
    // Otherwise the program would hold the write end of its own input and never see its end.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return run;
    bool feed = !options.stdin_bytes.empty();
    if (feed && pipe2(in_pipe, O_CLOEXEC) != 0) return run;
    int unread_pipe[2] = {-1, -1};
    if (options.stdout_unread) {
        if (pipe2(unread_pipe, O_CLOEXEC) != 0) return run;
        // With no read end left in any process, a write to this pipe raises SIGPIPE, or fails with
        // EPIPE if that is ignored.
        close(unread_pipe[0]);
    }

    auto closed = [&](int fd) {
        return std::find(options.closed_fds.begin(), options.closed_fds.end(), fd) != options.closed_fds.end();
    };
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        int in = feed ? in_pipe[0] : open("/dev/null", O_RDONLY);
        int out = options.stdout_unread          ? unread_pipe[1]
                  : options.stdout_path.empty() ? out_pipe[1]
                                                : open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int err = options.stderr_path.empty() ? err_pipe[1]
                                               : open(options.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(127);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
        if (options.file_size_limit >= 0) {
            rlimit limit{rlim_t(options.file_size_limit), rlim_t(options.file_size_limit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        }
        rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        for (int sig : options.ignored_signals) signal(sig, SIG_IGN);
        // Done after dup2, so that descriptor 1 is already the chosen output, be it pipe or file.
        if (options.stdout_nonblocking) fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
        // Closing comes last: a descriptor freed earlier could be taken again by one of the opens
        // above.
        for (int fd = 0; fd <= 2; fd++)
            if (closed(fd)) close(fd);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent's write ends must go, or the reads below would never come to an end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (unread_pipe[1] >= 0) close(unread_pipe[1]);
    if (feed) {
        close(in_pipe[0]);
        // Small inputs fit the pipe; a child that never reads cannot block us.
        fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
        ssize_t n = write(in_pipe[1], options.stdin_bytes.data(), options.stdin_bytes.size());
        (void)n;
        close(in_pipe[1]);
    }
    if (pid < 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return run;
    }
    if (options.while_running) options.while_running(pid);

    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(long(options.timeout_s * 1000));
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_fds = 2;
    while (open_fds > 0) {
        // The time left is worked out anew on each pass, so a program that keeps printing cannot
        // push the deadline back.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            run.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        int r = poll(fds, 2, int(left));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        for (int i = 0; i < 2; i++) {
            // A hang-up also leads to a read: bytes may still be in the pipe, and the read of 0
            // after them is what closes it.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll skips negative descriptors, so the finished pipe keeps its slot and the
                // other one its index.
                fds[i].fd = -1;
                open_fds--;
            }
        }
    }
    for (pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);

    int wstatus = 0;
    rusage usage{};
    // wait4 gives the usage of this child alone, where getrusage would add up all the children
    // reaped so far.
    while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {}
    run.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    run.cpu_s = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.max_rss_kb = usage.ru_maxrss;
    // Just one of the two is set: an exit with 3 gives status 3 and signal 0, a SIGKILL gives
    // status -1 and signal 9.
    if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) run.signal = WTERMSIG(wstatus);
    return run;
}

LurvikRun run_lurvik(const std::vector<std::string>& args, const LurvikOptions& options) {
    return run_program(LURVIK_BIN, args, options);
}
