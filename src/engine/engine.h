// The timer-driven output engine: one level per timer tick, beeper or SSG.
#pragma once
#include <cstdint>
#include "platform/farmem.h"
#include "platform/ports.h"

void engine_set_rate(uint16_t rate, int16_t method);
void engine_start(uint32_t count, far_ptr levels);
inline uint16_t engine_done(); // the polling loop's test, inline (below)
void engine_stop();
void psg_write(uint8_t reg, uint8_t value);

// 1 when counter 0 can time 'rate' Hz with a 16-bit count at the timer clock
// that the BIOS byte 0000:0501 names now (38 Hz and up at 2,457,600 Hz, 31 Hz
// and up at 1,996,800 Hz); 0 for 0 and for slower rates. Reads no port.
int engine_rate_ok(uint32_t rate);

// The engine's state, in the program's data so that the handlers reach it
// whatever the interrupted code was doing. Only the engine writes it; it is
// visible for the handlers' own file and for tests.
extern uint16_t engine_rate;          // sample rate asked for, Hz
extern int16_t engine_method;         // METHOD_*
extern uint16_t pit_count;            // timer input clocks per sample
extern uint16_t beeper_port;          // count port of timer counter 1
extern far_ptr level_ptr;             // the next level to output
extern uint32_t levels_left;          // levels not yet output
extern volatile uint16_t done_flag;   // the tick has found levels_left at 0
extern uint8_t prev_level;            // the previous tick's level (METHOD_DELTA)
extern volatile uint16_t isr_busy;    // a tick is being handled
extern isr_t saved_timer_vector;      // vector 08h as engine_start found it
extern uint8_t saved_pic_mask;        // master PIC mask as engine_start found it

// The timer handlers of the four output methods, indexed by METHOD_*.
void isr_pwm();
void isr_delta();
void isr_zero();
void isr_psg();
extern const isr_t isr_table[4];

// Pulse widths in timer clocks for each level, rebuilt at every engine_set_rate.
extern uint16_t pwm_table[256];
void pwm_table_fill(uint16_t count);

// SSG channel levels A, B, C (registers 8, 9, 10) for each level.
extern const uint8_t psg_level_table[256][3];

inline uint16_t engine_done() { return done_flag; }
