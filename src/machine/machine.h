// The emulated PC-98 as a whole: configuration, clock, and the hooks through
// which the renderer and the host terminal meet it.
#pragma once
#include <cstdint>
#include "machine/sound_log.h"
#include "machine/time.h"

// Builds the machine from LURVIK_MACHINE, LURVIK_KEYS and LURVIK_TRACE (each
// with its embedded default). 0 when they parse; otherwise one line on stderr
// naming the variable and the item, and 2.
int machine_init_from_env();
void machine_finish(); // flushes the trace

machine_time machine_now();
sound_log& machine_sound_log(); // the sounding devices append here

// The scheduler calls 'pump' every 'period' ticks of emulated time, so that
// the renderer can drain the sound log and pace the run.
void machine_set_pump(void (*pump)(machine_time now), machine_time period);

// A byte from the keyboard into the 8251's receiver (raises IRQ 1), now.
void machine_keyboard_push(uint8_t code);

// Called when vector 09h changes: true while a handler other than the system's
// own holds it (the terminal then goes raw and keys become PC-98 codes).
void machine_set_vector9_listener(void (*changed)(bool program_handler));
