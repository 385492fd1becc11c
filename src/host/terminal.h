// The host terminal on standard input: raw while the program reads the
// keyboard itself, back to its own mode otherwise, and restored on every way
// out (normal end, errors, every signal whose default ends the process (see
// host/run_exit.h), a second Ctrl-C; SIGTSTP restores it and SIGCONT puts raw
// mode back).
//
// Raw here means: no line editing, no echo, Ctrl-C a byte rather than SIGINT
// (VINTR off), no XON/XOFF; Ctrl-Z and Ctrl-\ keep their signals. Input that is
// not a terminal is never touched with termios calls and gives no bytes. A
// process in the background leaves the terminal as it is (no SIGTTOU stop).
#pragma once
#include <cstddef>
#include <cstdint>

// Takes 'fd' as the keyboard (standard input in the program) and installs
// the restoring signal handlers and an exit hook, once. True when 'fd' is a
// terminal; its mode is saved then.
bool terminal_open(int fd);
// Asks for raw mode (true) or the saved mode (false). Applied at once when
// the process is in the terminal's foreground; raw is left out otherwise.
void terminal_set_raw(bool raw);
// True while raw mode is in force.
bool terminal_is_raw();
// True while raw mode is asked for on a terminal (in force or not).
bool terminal_wants_raw();
// Up to 'cap' bytes typed, without waiting; 0 when none or not raw. Also
// where raw mode follows the foreground: left when the process is put in the
// background, taken when it is in the foreground again (the shell's fg does
// not always send SIGCONT).
size_t terminal_read(uint8_t* buf, size_t cap);
// Waits up to 'timeout_ms' for a byte to read (terminal_read then has it),
// returning early when one comes or a signal arrives; without a raw terminal
// it only sleeps. A signal waiting to end the run is taken (exit_poll).
void terminal_wait(int timeout_ms);
// Puts the saved mode back now (async-signal-safe).
void terminal_restore();
