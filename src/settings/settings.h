// Shared settings and flags of the run, a room of their own: set by the
// command line and the key handlers, read by the walk, the players and the engine.
#pragma once
#include <cstdint>

enum {
    METHOD_PWM = 0,   // beeper, pulse-width modulation
    METHOD_DELTA = 1, // beeper, one pulse on every fall
    METHOD_ZERO = 2,  // beeper, one pulse above the zero line
    METHOD_PSG = 3,   // SSG of the FM board, three channels as a level output
};

extern uint16_t forced_rate;   // 0, or 40..65535 from /s
extern int16_t output_method;  // METHOD_*
extern int16_t info_mode;      // 1 = print the chunk report instead of playing
extern int16_t repeat_mode;    // 1 = play each file again and again
extern int16_t volume_factor;  // 0..255 from /v, default 1
extern uint16_t fm_base_port;  // SSG register-select port, 0 when none

// Written by interrupt and signal handlers: read afresh at every test.
extern volatile uint16_t stop_requested; // end the run
extern volatile uint16_t skip_requested; // end the current file

// Puts every setting and flag back to its value at program start.
void settings_reset();
