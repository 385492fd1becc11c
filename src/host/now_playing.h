// The terminal's title while a file plays: "lurvik — NAME 0:07", NAME the
// file the program opened last and the time the emulated time since that
// open, updated once a second of it; "paused" after it while the run is held.
// Shown only while the program's keyboard handler is in (a player plays) and
// only where host/title.h shows titles; none of it reaches the program.
//
// On a terminal the same facts make the host line under the program's status
// line (host/status_line.h): "  0:12 / 0:26  PC-9801-86 board, 22050 Hz  gain
// +0 dB  paused  Space pause ...": the time since the open, the length from
// the file's header where it gives one, the sound device the program drives
// (machine/machine.h), the gain, the pause, the keys.
#pragma once
#include <cstddef>
#include <string>
#include "machine/time.h"

// How the console writes text, asked of the platform at each title: whether
// it takes CP932 as it is, and CP932 text as it would write it.
void now_playing_init(bool (*console_cp932)(), std::string (*console_text)(const char* cp932, size_t n));

// The program opened 'dos_path' (code page 932, DOS form): the file that
// plays next, 'seconds' long as its header says (-1: not known).
void now_playing_opened(const char* dos_path, int64_t seconds = -1);
// The program's keyboard handler went in (true) or out.
void now_playing_playing(bool on);
// The run is held by the pause key (true), or goes on.
void now_playing_paused(bool on);
// The gain the host applies, in dB (0 until set), shown on the host line.
void now_playing_set_gain(double db);
// At each pump: the title follows the emulated time.
void now_playing_tick(machine_time now);
