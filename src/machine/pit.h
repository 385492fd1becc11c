// Intel 8253 interval timer: three counters and their OUT lines.
// Modelled: modes 0, 2, 3, 4 with the datasheet's load timing (a count loads at
// the first clock after its write), one- and two-byte access, count 0 = 65536,
// BCD, the latch command. Not modelled: GATE (tied high), so modes 1 and 5 never trigger.
#pragma once
#include <cstdint>
#include "machine/time.h"

// What a control word sets from its bits 5-0, side by side so that a write
// copies them at once.
struct pit_control_fields {
    uint8_t mode;          // M2-M0, 0..5
    uint8_t rl;            // RL1-RL0: 1 LSB only, 2 MSB only, 3 LSB then MSB
    bool bcd;              // BCD: count in decimal
    bool read_msb_next;    // the next read gives the MSB (RL = 2, or RL = 3's second read)
};

struct pit_counter : pit_control_fields {
    // Cleared by the control word (side by side, so that one store does it).
    bool msb_next;         // the next count write is the MSB (RL = 3)
    bool latched;          // OL holds a latched count
    bool counting;         // CE runs with 'n' from the clock at 'base'
    bool reload;           // modes 2, 3: a new count waits for the end of the (half) cycle
    bool out;              // OUT while not counting, in modes other than 0
    uint8_t lsb;           // the LSB written, waiting for its MSB
    bool latch_msb_next;   // the next latched read gives the MSB
    uint16_t latch;        // OL, the output latch
    uint32_t n;            // the count in use, 1..65536 (10000 in BCD)
    machine_time base;     // the input clock at which CE was loaded with 'n'
    // Modes 0, 4 while counting: the clock 'n' periods after 'base' (the
    // count's end). Mode 0's OUT is high from 'end' on, counting or not:
    // stopped, 'end' is 0 with OUT high, NEVER with OUT low.
    machine_time end;
    uint32_t reload_n;     // the count waiting for the reload
};

struct pit_state {
    pit_counter c[3];
};
extern pit_state pit;

// Which edges of an OUT line its listener wants as they happen (events are
// kept only for those); the others are computed when asked.
enum pit_watch : uint8_t { PIT_WATCH_NONE, PIT_WATCH_RISING, PIT_WATCH_BOTH };

struct pit_lines {
    void (*out[3])(machine_time t, bool level); // OUT n changed at t
    // Mode 0's terminal count is known when the count loads. A listener that
    // takes promises (null: it gets the edge as an event, as it happens) is
    // told then that OUT n rises at 't', and gets NEVER if the counter is
    // written, or stops being watched, before 't': a promise not withdrawn
    // by 't' has come true, and that edge comes through no other call. The
    // edge then costs no event, and the processor no wake. After a promise
    // has come true, the next promise call comes only once OUT n's next
    // change has reached out[n] or the listener has changed the watch.
    void (*promise[3])(machine_time t) = {nullptr, nullptr, nullptr};
};

// At start the BIOS has left counter 0 idle with OUT high and counter 1 in
// mode 3 at the beep tone (bios_flag bit 7: the 1,996,800 Hz clock's count).
void pit_reset(uint8_t bios_flag, const pit_lines& lines, const pit_watch (&watch)[3]);
void pit_set_watch(int counter, pit_watch watch);
void pit_write_count(int counter, uint8_t value); // ports 0x71, 0x73, 0x75
// The same for one counter (the bus's entries), its state at a fixed place.
template <int COUNTER> void pit_write_count_of(uint8_t value);
void pit_write_control(uint8_t value);            // port 0x77 (the 8253's cannot be read)
uint8_t pit_read_count(int counter);
bool pit_out(int counter, machine_time t); // OUT at time t (t not before the last access)
void pit_event(int counter, machine_time t);
template <int COUNTER> void pit_event_of(machine_time t); // one counter's (the scheduler's slots)
