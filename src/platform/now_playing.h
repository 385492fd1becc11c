// The terminal's title while a file plays: "lurvik — NAME 0:07", NAME the
// file the program opened last and the time the emulated time since that
// open, updated once a second of it; "paused" after it while the run is held.
// Shown only while the program's keyboard handler is in (a player plays) and
// only where host/title.h shows titles; none of it reaches the program.
#pragma once
#include "machine/time.h"

// The program opened 'dos_path' (code page 932, DOS form): the file that plays next.
void now_playing_opened(const char* dos_path);
// The program's keyboard handler went in (true) or out.
void now_playing_playing(bool on);
// The run is held by the pause key (true), or goes on.
void now_playing_paused(bool on);
// At each pump: the title follows the emulated time.
void now_playing_tick(machine_time now);
