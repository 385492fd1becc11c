// The host keyboard as the PC-98's: while the program's own handler holds
// vector 09h the terminal is raw and each key typed becomes PC-98 make and
// release codes, fed through the 8251 at the current emulated time.
//
// Space is the host's: it holds the run (renderer_hold) until the next Space,
// or a STOP or S key (which then reaches the program), or a SIGINT; the
// program sees nothing of the pause and emulated time does not move.
// Terminating signals end a held run as any other.
//
// Right and Up seek on 10 s and 60 s (renderer_seek: the span runs unpaced
// and unheard; the program sees only time passing); going back is not
// possible, as the program reads its file once. 9 and 0 turn the gain down
// and up 2 dB (renderer_gain_step). None of these reaches the program. The terminal's title
// follows the file that plays (host/now_playing.h).
//
// An unpaced render (LURVIK_OUT null or a file) is bounded: once its bound
// (renderer_bound) has been rendered, one line on stderr says so and STOP is
// pressed, and pressed again while the run goes on, so that the program ends
// as it does on STOP.
#pragma once
#include <cstdint>
#include "machine/time.h"

// Hooks the terminal to the machine (the vector-9 listener). 'repeat'
// points at the program's repeat flag (read at each check of the bound;
// null: off); 'sigint_count' tells how many SIGINTs have reached the
// program's handler (null: none ever). Safe to call more than once.
void run_control_init(const int16_t* repeat, int (*sigint_count)());
// The host's periodic work at each tick (host/program_events.h), after the
// sound is fed and before the run is paced: the keys typed (looked at once a
// millisecond at most), the title, the bound, the next code into the 8251.
void run_control_tick(machine_time now);
// The pacing's wait was cut short by a key: it is taken now.
void run_control_take(machine_time now);
