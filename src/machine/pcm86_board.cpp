// The PCM part of the PC-9801-86 sound board: the FIFO ring, and the DAC
// taking a frame from it at every period of the rate while playing.
#include "machine/pcm86_board.h"
#include "machine/scheduler.h"

pcm86_state pcm86;

enum {
    RESET = 0x08,
    PLAY = 0x80,
    DAC_8BIT = 0x40,
    DAC_LEFT = 0x20,
    DAC_RIGHT = 0x10,
    SELECT_PCM = 5, // attenuator select 101
    FULL = 0x80,    // status bits
    EMPTY = 0x40,
};

// 44100 Hz divided by 1, 4/3, 2, 8/3, 4, 16/3, 8 and 32/3, in units of 1/3
// of a 44100 Hz period (which is 1/132300 s).
static const uint8_t PERIOD_THIRDS[8] = {3, 4, 6, 8, 12, 16, 24, 32};

machine_time pcm86_frame_period(int rate_index) { return PERIOD_THIRDS[rate_index & 7] * TICKS_PER_132300HZ; }

// Attenuation 0 passes samples unchanged; each further step takes 3 dB off
// (gains in 1/32768). The board's documentation gives 16 steps, 0 loudest.
static const uint16_t GAIN[16] = {32768, 23198, 16423, 11627, 8231, 5827, 4125, 2920,
                                  2067,  1464,  1036,  734,   519,  368,  260,  184};

static void update_status() {
    pcm86.status = uint8_t((pcm86.count == PCM86_FIFO_BYTES ? pcm86.full_status : 0) | (pcm86.count == 0 ? EMPTY : 0));
}

void pcm86_reset(int id) {
    pcm86.id = uint8_t(id);
    pcm86.id_written = 0;
    pcm86.control = 0;
    pcm86.accept = PCM86_FIFO_BYTES;
    pcm86.dac = 0;
    for (uint8_t& a : pcm86.attenuator) a = 0;
    pcm86.head = pcm86.count = 0;
    pcm86.period = pcm86_frame_period(0);
    pcm86.gain = GAIN[0];
    pcm86.hold_left = pcm86.hold_right = 0;
    pcm86.frames = pcm86.underruns = 0;
    pcm86.lost = 0;
    pcm86.full_status = FULL;
    update_status();
}

void pcm86_set_never_full(bool on) {
    pcm86.full_status = on ? 0 : FULL;
    update_status();
}

static uint8_t take() {
    uint8_t b = pcm86.fifo[pcm86.head];
    pcm86.head = (pcm86.head + 1) & (PCM86_FIFO_BYTES - 1);
    pcm86.count--;
    return b;
}

static int16_t take_sample(bool eight_bit) {
    if (eight_bit) return int16_t(int8_t(take()) * 256);
    uint8_t high = take();
    uint8_t low = take();
    return int16_t(uint16_t(high << 8 | low));
}

void pcm86_take_frame() {
    bool eight = pcm86.dac & DAC_8BIT;
    bool left = pcm86.dac & DAC_LEFT, right = pcm86.dac & DAC_RIGHT;
    uint32_t need = (eight ? 1u : 2u) * (uint32_t(left) + uint32_t(right));
    if (pcm86.count >= need) {
        pcm86.hold_left = left ? take_sample(eight) : 0;
        pcm86.hold_right = right ? take_sample(eight) : 0;
    } else {
        pcm86.underruns++;
    }
    update_status();
}

uint8_t pcm86_read_id() { return pcm86.id; }
uint8_t pcm86_read_control() { return pcm86.control; }
uint8_t pcm86_read_dac() { return pcm86.dac; }

void pcm86_write_id(uint8_t v) { pcm86.id_written = v; }

void pcm86_write_attenuator(uint8_t v) {
    pcm86.attenuator[v >> 5] = v & 15;
    pcm86.gain = GAIN[pcm86.attenuator[SELECT_PCM]];
}

void pcm86_write_control_change(uint8_t v) {
    uint8_t was = pcm86.control;
    pcm86.control = v;
    pcm86.period = pcm86_frame_period(v & 7);
    if (v & RESET) {
        pcm86.head = pcm86.count = 0;
        update_status();
    }
    pcm86.accept = (v & RESET) ? 0 : PCM86_FIFO_BYTES;
    if ((v & PLAY) && !(was & PLAY))
        schedule(EV_PCM86, clock_now + pcm86.period);
    else if (!(v & PLAY) && (was & PLAY))
        schedule(EV_PCM86, NEVER);
}

void pcm86_write_dac(uint8_t v) { pcm86.dac = v; }
