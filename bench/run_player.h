// Benchmark support: a long WAVE file to play, and one run of the real
// executable on it with LURVIK_OUT=null, timed, with its peak memory.
#pragma once
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

const int RATE = 44100;

// 'seconds' of a 44100 Hz 16-bit stereo two-tone chord (440 Hz left, 660 Hz
// right, at 'amplitude'), so that the data is never constant. Empty path when
// the file cannot be written.
inline std::string write_chord_file(const char* tag, int seconds, double amplitude) {
    std::string path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/lurvik_" + tag +
                       "_" + std::to_string(getpid()) + "_" + std::to_string(seconds) + ".wav";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return {};
    uint32_t data_size = uint32_t(seconds) * RATE * 4;
    auto le32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) fputc(int(v >> (8 * i)) & 0xFF, f); };
    auto le16 = [&](uint16_t v) { fputc(v & 0xFF, f); fputc(v >> 8, f); };
    fwrite("RIFF", 1, 4, f);
    le32(36 + data_size);
    fwrite("WAVEfmt ", 1, 8, f);
    le32(16);
    le16(1);         // PCM
    le16(2);         // channels
    le32(RATE);
    le32(RATE * 4);  // bytes per second
    le16(4);         // block align
    le16(16);        // bits per sample
    fwrite("data", 1, 4, f);
    le32(data_size);
    std::vector<int16_t> block(RATE * 2);
    for (uint32_t i = 0; i < uint32_t(RATE); i++) {
        block[2 * i] = int16_t(amplitude * std::sin(2 * M_PI * 440.0 * i / RATE));
        block[2 * i + 1] = int16_t(amplitude * std::sin(2 * M_PI * 660.0 * i / RATE));
    }
    for (int s = 0; s < seconds; s++) fwrite(block.data(), sizeof(int16_t), block.size(), f);
    fclose(f);
    return path;
}

struct run_result {
    bool ok;          // exit status 0
    double wall_s;
    double cpu_s;     // user + system time of the player process
    long max_rss_kb;
};

// Runs LURVIK_BIN with 'args' (null-terminated, the file last) on the default
// machine, output discarded, no keys, no trace.
inline run_result run_lurvik(const std::vector<const char*>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(LURVIK_BIN));
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        setenv("LURVIK_OUT", "null", 1);
        unsetenv("LURVIK_KEYS");
        unsetenv("LURVIK_TRACE");
        unsetenv("LURVIK_MACHINE");
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "r", stdin)) _exit(126);
        execv(LURVIK_BIN, argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, wall,
            seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss};
}

} // namespace bench
