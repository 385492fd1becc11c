// The host's clock: monotonic wall time, sleeps that survive signals, and the
// pacing's wait, which a key typed on the terminal cuts short.
#pragma once
#include <cstdint>
#include <string>

// 's' seconds as a player shows them: m:ss, or h:mm:ss from an hour on.
std::string host_clock_text(uint64_t s);
// Monotonic wall clock, in nanoseconds.
int64_t host_clock_ns();
// Sleeps 'ns' whatever signals come (a signal waiting to end the run is
// taken: exit_poll).
void host_sleep_ns(int64_t ns);
// Waits up to 'ns' on the terminal's input (host/terminal.h: poll while it is
// raw, a plain sleep otherwise), so that a key is taken as it is typed, not
// after the wait. True when the wait ended early (a key, or a signal); a
// signal waiting to end the run is taken (exit_poll).
bool host_wait_ns(int64_t ns);
