// The timer tick and the four output methods' handlers.
#include "engine/engine.h"
#include "engine/hardware.h"
#include "settings/settings.h"

uint16_t pwm_table[256];

// Width in clocks proportional to the level: 0 for level 0, just short of the
// whole sample period for 255. The product is formed in 32 bits.
void pwm_table_fill(uint16_t count) {
    for (uint32_t v = 0; v < 256; v++) pwm_table[v] = uint16_t(uint32_t(count) * v / 256);
}

static inline void beeper_count(uint16_t width) {
    outp(beeper_port, uint8_t(width));
    io_recovery();
    outp(beeper_port, uint8_t(width >> 8));
}

// Each tick re-arms counter 1 in mode 0, so the pulse starts now and lasts
// 'W' clocks. Width 0 writes nothing: a running pulse ends on its own.
static inline void step_pwm(uint8_t level) {
    uint16_t width = pwm_table[level];
    if (width == 0) return;
    outp(PIT_CONTROL_PORT, PIT_COUNTER1_MODE0);
    beeper_count(width);
}

// A fall from the previous level gives a pulse one sample period long.
static inline void step_delta(uint8_t level) {
    uint8_t previous = prev_level;
    prev_level = level;
    if (level < previous) beeper_count(pit_count);
}

// A level above the zero line 0x80 gives a pulse one sample period long.
static inline void step_zero(uint8_t level) {
    if (level > 0x80) beeper_count(pit_count);
}

// All three level registers at every tick, changed or not.
static inline void step_psg(uint8_t level) {
    const uint8_t* abc = psg_level_table[level];
    uint16_t select = fm_base_port;
    uint16_t data = uint16_t(fm_base_port + 2);
    outp(select, SSG_LEVEL_A);
    outp(data, abc[0]);
    outp(select, SSG_LEVEL_A + 1);
    outp(data, abc[1]);
    outp(select, SSG_LEVEL_C);
    outp(data, abc[2]);
}

// The tick. The end of interrupt comes first, so that the next timer tick and
// the keyboard can interrupt the body; a tick that arrives while another one
// is between its guard and its end returns at once, so ticks nest at most
// one level deep. Once the count is found at 0 the guard is left set: from
// then on a tick only sends the end of interrupt (Drained).
template <void (*STEP)(uint8_t)>
static void tick() {
    outp(PIC_COMMAND_PORT, PIC_EOI);
    if (isr_busy) return;
    isr_busy = 1;
    enable();
    if (levels_left == 0) {
        done_flag = 1;
        return;
    }
    STEP(peekb(level_ptr.seg, level_ptr.off));
    // A huge pointer: when the offset wraps the segment moves on by 64 KiB.
    if (++level_ptr.off == 0) level_ptr.seg = uint16_t(level_ptr.seg + 0x1000);
    levels_left--;
    isr_busy = 0;
}

void isr_pwm() { tick<step_pwm>(); }
void isr_delta() { tick<step_delta>(); }
void isr_zero() { tick<step_zero>(); }
void isr_psg() { tick<step_psg>(); }

const isr_t isr_table[4] = {isr_pwm, isr_delta, isr_zero, isr_psg};
