// The PCM part of the PC-9801-86 sound board.
#include "machine/pcm86_board.h"
#include "machine/bus.h"
#include "machine/scheduler.h"
#include "machine/sound.h"

pcm86_state pcm86;

enum {
    RESET = 0x08,
    PLAY = 0x80,
    DAC_8BIT = 0x40,
    DAC_LEFT = 0x20,
    DAC_RIGHT = 0x10,
    SELECT_PCM = 5, // attenuator select 101
};

// 44100 Hz divided by 1, 4/3, 2, 8/3, 4, 16/3, 8 and 32/3, in units of 1/3
// of a 44100 Hz period (which is 1/132300 s).
static const uint8_t PERIOD_THIRDS[8] = {3, 4, 6, 8, 12, 16, 24, 32};

machine_time pcm86_frame_period(int rate_index) { return PERIOD_THIRDS[rate_index & 7] * TICKS_PER_132300HZ; }

// Attenuation 0 passes samples unchanged; each further step takes 3 dB off
// (gains in 1/32768). The board's documentation gives 16 steps, 0 loudest.
static const uint16_t GAIN[16] = {32768, 23198, 16423, 11627, 8231, 5827, 4125, 2920,
                                  2067,  1464,  1036,  734,   519,  368,  260,  184};

void pcm86_reset(int id) {
    pcm86.present = id >= 0;
    bus_refresh_fast();
    pcm86.id = uint8_t(id);
    pcm86.id_written = 0;
    pcm86.control = 0;
    pcm86.accept = PCM86_FIFO_BYTES;
    pcm86.dac = 0;
    for (uint8_t& a : pcm86.attenuator) a = 0;
    pcm86.head = pcm86.count = 0;
    pcm86.hold_left = pcm86.hold_right = 0;
    pcm86.next_frame = NEVER;
    pcm86.frames = pcm86.underruns = 0;
    pcm86.lost = 0;
    pcm86.status_mask = 0xFF;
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

static int16_t attenuate(int16_t s, uint16_t g) {
    return int16_t((int32_t(s) * g) >> 15);
}

// One frame: the bytes of the channels that the DAC mode switches on, high
// byte first for 16 bits, left before right. Too few bytes: the DAC keeps
// its last output and the bytes stay for the next frame.
void pcm86_event(machine_time t) {
    machine_time period = pcm86_frame_period(pcm86.control & 7);
    uint16_t gain = GAIN[pcm86.attenuator[SELECT_PCM] & 15];
    if ((pcm86.dac & (DAC_8BIT | DAC_LEFT | DAC_RIGHT)) == (DAC_LEFT | DAC_RIGHT) && pcm86.count >= 4 &&
        pcm86.head <= PCM86_FIFO_BYTES - 4) {
        // 16-bit stereo, the streaming player's case: one frame in a piece.
        const uint8_t* f = pcm86.fifo + pcm86.head;
        pcm86.hold_left = int16_t(uint16_t(f[0] << 8 | f[1]));
        pcm86.hold_right = int16_t(uint16_t(f[2] << 8 | f[3]));
        pcm86.head = (pcm86.head + 4) & (PCM86_FIFO_BYTES - 1);
        pcm86.count -= 4;
    } else {
        bool eight = pcm86.dac & DAC_8BIT;
        bool left = pcm86.dac & DAC_LEFT, right = pcm86.dac & DAC_RIGHT;
        uint32_t need = (eight ? 1u : 2u) * (uint32_t(left) + uint32_t(right));
        if (pcm86.count >= need) {
            pcm86.hold_left = left ? take_sample(eight) : 0;
            pcm86.hold_right = right ? take_sample(eight) : 0;
        } else {
            pcm86.underruns++;
        }
    }
    pcm86.frames++;
    sound_pcm_frame_inline(t, period, attenuate(pcm86.hold_left, gain), attenuate(pcm86.hold_right, gain));
    pcm86.next_frame = t + period;
    schedule(EV_PCM86, pcm86.next_frame);
}

static void write_control(uint8_t v) {
    uint8_t was = pcm86.control;
    pcm86.control = v;
    if (v & RESET) pcm86.head = pcm86.count = 0;
    pcm86.accept = (v & RESET) ? 0 : PCM86_FIFO_BYTES;
    if ((v & PLAY) && !(was & PLAY)) {
        pcm86.next_frame = clock_now + pcm86_frame_period(v & 7);
        schedule(EV_PCM86, pcm86.next_frame);
    } else if (!(v & PLAY) && (was & PLAY)) {
        pcm86.next_frame = NEVER;
        schedule(EV_PCM86, NEVER);
    }
}

uint8_t pcm86_read(uint16_t port) {
    switch (port) {
    case 0xA460: return pcm86.id;
    case 0xA466: return pcm86_status();
    case 0xA468: return pcm86.control;
    case 0xA46A: return pcm86.dac;
    }
    return 0xFF; // the data port and the odd ports read nothing
}

void pcm86_write(uint16_t port, uint8_t v) {
    switch (port) {
    case 0xA460: pcm86.id_written = v; break;
    case 0xA466: pcm86.attenuator[v >> 5] = v & 15; break;
    case 0xA468: write_control(v); break;
    case 0xA46A: pcm86.dac = v; break;
    case 0xA46C: pcm86_write_data(v); break;
    }
}
