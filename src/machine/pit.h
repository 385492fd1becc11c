// Intel 8253 interval timer: counters 0 (IRQ 0), 1 (beeper) and 2 (unwired).
// Modelled: modes 0, 2, 3, 4 with the datasheet's load timing (a count loads at
// the first clock after its write), one- and two-byte access, count 0 = 65536,
// BCD, the latch command. Modes 1 and 5 wait for a GATE edge: the PC-98 ties
// the gates high, so they never trigger.
#pragma once
#include <cstdint>
#include "machine/time.h"

struct pit_counter {
    uint8_t mode;          // M2-M0 of the control word, 0..5
    uint8_t rl;            // RL1-RL0: 1 LSB only, 2 MSB only, 3 LSB then MSB
    bool bcd;              // BCD: count in decimal
    bool msb_next;         // the next count write is the MSB (RL = 3)
    uint8_t lsb;           // the LSB written, waiting for its MSB
    bool read_msb_next;    // the next read gives the MSB (RL = 3)
    bool latched;          // OL holds a latched count
    bool latch_msb_next;   // the next latched read gives the MSB
    uint16_t latch;        // OL, the output latch
    bool counting;         // CE runs with 'n' from the clock at 'base'
    uint32_t n;            // the count in use, 1..65536 (10000 in BCD)
    machine_time base;     // the input clock at which CE was loaded with 'n'
    bool reload;           // modes 2, 3: a new count waits for the end of the (half) cycle
    uint32_t reload_n;     // that count
    bool out;              // OUT while not counting
};

struct pit_state {
    pit_counter c[3];
};
extern pit_state pit;

void pit_reset(uint8_t bios_flag);
void pit_write(int port_index, uint8_t value); // 0..2 counters, 3 the control word
uint8_t pit_read(int port_index);
bool pit_out(int counter, machine_time t); // OUT at time t (t not before the last access)
void pit_event(int counter, machine_time t);
void pit_reschedule(int counter); // the beeper gate or the IRQ 0 follow changed
uint32_t pit_count_in_use(int counter);
