// The host's clock: CLOCK_MONOTONIC, nanosleep, and the terminal's poll.
#include "host/clock.h"
#include <time.h>
#include <cerrno>
#include <cstdio>
#include "host/run_exit.h"
#include "host/terminal.h"

int64_t host_clock_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void host_sleep_ns(int64_t ns) {
    if (ns <= 0) return;
    timespec t{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) exit_poll();
}

bool host_wait_ns(int64_t ns) {
    if (ns <= 0) return false;
    int64_t start = host_clock_ns();
    // poll's timeout is in milliseconds: rounded up, so that a pacing wait
    // never comes back before the level it waits for.
    int64_t ms = (ns + 999'999) / 1'000'000;
    terminal_wait(ms > 1'000'000 ? 1'000'000 : int(ms));
    return host_clock_ns() - start < ns;
}

std::string host_clock_text(uint64_t s) {
    char t[40];
    if (s >= 3600)
        std::snprintf(t, sizeof t, "%llu:%02u:%02u", (unsigned long long)(s / 3600), unsigned(s / 60 % 60),
                      unsigned(s % 60));
    else
        std::snprintf(t, sizeof t, "%u:%02u", unsigned(s / 60), unsigned(s % 60));
    return t;
}
