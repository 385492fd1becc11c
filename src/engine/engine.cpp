// The output engine: timer set-up and restore, and the state the handlers share.
#include "engine/engine.h"
#include "engine/hardware.h"
#include "settings/settings.h"

uint16_t engine_rate;
int16_t engine_method;
uint16_t pit_count;
uint16_t beeper_port;
far_ptr level_ptr;
uint32_t levels_left;
volatile uint16_t done_flag;
uint8_t prev_level;
volatile uint16_t isr_busy;
isr_t saved_timer_vector;
uint8_t saved_pic_mask;

// Both clocks are kept as 32-bit constants and one is picked at every set-up,
// from the byte as it reads at that moment.
static const uint32_t PIT_CLOCK_8MHZ = 1996800; // BIOS byte bit 7 set
static const uint32_t PIT_CLOCK_5MHZ = 2457600; // bit 7 clear

static uint8_t bios_0501() { return peekb(BIOS_SEGMENT, BIOS_SYSTEM_BYTE); }

static uint32_t pit_clock_of(uint8_t bios) {
    return (bios & BIOS_CLOCK_8MHZ) ? PIT_CLOCK_8MHZ : PIT_CLOCK_5MHZ;
}

int engine_rate_ok(uint32_t rate) {
    return rate != 0 && pit_clock_of(bios_0501()) / rate <= 0xFFFF;
}

// A rate too slow for a 16-bit count (0 included) is refused by the player
// before it gets here. Should one arrive anyway, the count becomes 0, which
// the 8253 takes as 65536, its slowest, instead of a division by zero or a
// count cut to its low 16 bits.
static void engine_prepare() {
    uint8_t bios = bios_0501();
    uint32_t clock = pit_clock_of(bios);
    uint32_t count = engine_rate != 0 ? clock / engine_rate : 0;
    pit_count = count <= 0xFFFF ? uint16_t(count) : 0;
    beeper_port = (bios & BIOS_BEEPER_HIGH_PORT) ? BEEPER_COUNT_PORT_HIGH : BEEPER_COUNT_PORT;
    pwm_table_fill(pit_count);
}

void engine_set_rate(uint16_t rate, int16_t method) {
    engine_rate = rate;
    engine_method = method;
    engine_prepare();
}

void psg_write(uint8_t reg, uint8_t value) {
    outp(fm_base_port, reg);
    outp(uint16_t(fm_base_port + 2), value);
}

// Counter 0 ticks once per sample; the beeper methods arm counter 1 in mode 0
// (its first count comes from a handler), the SSG gets silent channels with
// tone and noise off. Everything from the vector on is done with interrupts
// off, so the first tick finds the whole set-up in place.
void engine_start(uint32_t count, far_ptr levels) {
    level_ptr = levels;
    levels_left = count;
    done_flag = 0;
    prev_level = 0;
    isr_busy = 0;
    saved_timer_vector = dos_getvect(TIMER_VECTOR);
    disable();
    dos_setvect(TIMER_VECTOR, isr_table[engine_method & 3]);
    outp(PIT_CONTROL_PORT, PIT_COUNTER0_MODE3);
    outp(PIT_COUNTER0_PORT, uint8_t(pit_count));
    io_recovery();
    outp(PIT_COUNTER0_PORT, uint8_t(pit_count >> 8));
    saved_pic_mask = inp(PIC_MASK_PORT);
    outp(PIC_MASK_PORT, PIC_MASK_TIMER_KEYBOARD);
    if (engine_method != METHOD_PSG) {
        outp(SYSTEM_PORT_CONTROL, BEEPER_ON);
        outp(PIT_CONTROL_PORT, PIT_COUNTER1_MODE0);
        enable();
        return;
    }
    for (uint8_t reg = SSG_TONE_FIRST; reg <= SSG_TONE_LAST; reg++) psg_write(reg, 0);
    for (uint8_t reg = SSG_LEVEL_A; reg <= SSG_LEVEL_C; reg++) psg_write(reg, 0);
    psg_write(SSG_MIXER, SSG_MIXER_SILENT);
    enable();
}

// Gives back the vector, the mask and the beeper's ordinary 2 kHz tone.
// Counter 0 is left counting with pit_count, and the SSG level registers keep
// the last levels that the handler wrote.
void engine_stop() {
    outp(SYSTEM_PORT_CONTROL, BEEPER_OFF);
    disable();
    outp(PIC_MASK_PORT, saved_pic_mask);
    dos_setvect(TIMER_VECTOR, saved_timer_vector);
    enable();
    uint16_t tone = (bios_0501() & BIOS_CLOCK_8MHZ) ? BEEPER_TONE_8MHZ : BEEPER_TONE_5MHZ;
    outp(PIT_CONTROL_PORT, PIT_COUNTER1_MODE3);
    outp(beeper_port, uint8_t(tone));
    io_recovery();
    outp(beeper_port, uint8_t(tone >> 8));
    if (engine_method == METHOD_PSG) psg_write(SSG_MIXER, SSG_MIXER_SILENT);
}
