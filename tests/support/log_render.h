// Test helper: a sound log through the mixer, as the renderer's pump does it.
#pragma once
#include <cstdint>
#include <vector>
#include "sound/analog.h"
#include "machine/sound_log.h"

// Renders 'log' at 'rate' up to 'end', drained and mixed in pieces of
// 'piece' ticks (0: at once), then finished; stereo samples.
std::vector<int16_t> render_log(int rate, const sound_log& log, machine_time end, machine_time piece = 0,
                                analog_stage analog = ANALOG_LINE);

// A board's tone at 'hz', 16-bit stereo at 44.1 kHz: its level in the output
// at 'rate' with analog=machine, relative to the DAC's, in dB (Hann window
// over a quarter of a second, one bin).
double board_hold_gain_db(int rate, double hz);
