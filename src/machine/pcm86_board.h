// The PCM part of the PC-9801-86 sound board: ID, 32768-byte FIFO, DAC (0xA460-0xA46C).
// Modelled: ID, FIFO status and attenuators, FIFO control (read back as written),
// DAC mode, data; frames at the index's exact rate, the last one held on underrun.
// Not modelled: recording, the FIFO interrupt (its enable bit is kept; no IRQ), the threshold.
#pragma once
#include <cstdint>
#include "machine/scheduler.h"
#include "machine/time.h"

constexpr uint32_t PCM86_FIFO_BYTES = 32768;

struct pcm86_state {
    uint8_t id;                      // what 0xA460 reads: ID in the upper nibble
    uint8_t id_written;              // the last write to 0xA460
    uint8_t control;                 // 0xA468: bits 2-0 rate, 3 reset, 5 IRQ enable, 6 record, 7 play
    uint8_t dac;                     // 0xA46A: bit 6 8-bit, bits 5-4 channels (11 both, 10 left, 01 right)
    uint8_t attenuator[8];           // 0xA466 writes: bits 3-0 per select of bits 7-5 (101 = PCM)
    uint8_t status;                  // what 0xA466 reads: bit 7 full, bit 6 empty (kept as 'count' changes)
    uint8_t full_status;             // what 'status' reads with the FIFO full: bit 7, or 0 for a board that never reports full (test hook)
    uint8_t fifo[PCM86_FIFO_BYTES];  // the FIFO, a ring
    uint32_t head;                   // index of the oldest byte
    uint32_t count;                  // bytes in the FIFO
    uint32_t accept;                 // the FIFO takes a byte while count < accept: 0 in reset, else full size
    machine_time period;             // ticks per frame at the control's rate
    uint16_t gain;                   // the PCM attenuator's, in 1/32768
    int16_t hold_left, hold_right;   // the DAC's last output
    uint64_t frames;                 // frames converted
    uint64_t underruns;              // of them, frames held for want of bytes
    uint32_t lost;                   // bytes written while the FIFO was full
};
extern pcm86_state pcm86;

// The DAC's output line: one frame at 't', 'period' ticks long (attenuated).
using pcm86_frame_line = void (*)(machine_time t, machine_time period, int16_t left, int16_t right);

void pcm86_reset(int id);           // id -1: no board
void pcm86_set_never_full(bool on); // test hook: status bit 7 never shows
machine_time pcm86_frame_period(int rate_index);
// The frame event, with the line that takes the DAC's output as a parameter:
// machine.cpp names the line, so that its append is compiled into the event.
template <pcm86_frame_line LINE> void pcm86_event(machine_time t);

// The registers, by port.
uint8_t pcm86_read_id();                 // 0xA460
inline uint8_t pcm86_read_status() { return pcm86.status; } // 0xA466
uint8_t pcm86_read_control();            // 0xA468
uint8_t pcm86_read_dac();                // 0xA46A
void pcm86_write_id(uint8_t v);          // 0xA460
void pcm86_write_attenuator(uint8_t v);  // 0xA466
inline void pcm86_write_control(uint8_t v); // 0xA468 (below)
void pcm86_write_dac(uint8_t v);         // 0xA46A

// 0xA46C. A full FIFO, or one held in reset (which keeps it empty), drops the byte.
inline void pcm86_write_data(uint8_t v) {
    if (pcm86.count >= pcm86.accept) {
        pcm86.lost += pcm86.count == PCM86_FIFO_BYTES;
        return;
    }
    uint32_t n = pcm86.count;
    pcm86.fifo[(pcm86.head + n) & (PCM86_FIFO_BYTES - 1)] = v;
    pcm86.count = ++n;
    // The status follows the count: it changes only as the FIFO stops being
    // empty (n is 1) or becomes full (n is the size), the two counts that
    // the size's low bits put at 1 and 0.
    if ((n & (PCM86_FIFO_BYTES - 1)) <= 1)
        pcm86.status = n == PCM86_FIFO_BYTES ? pcm86.full_status : 0;
}

// 0xA468. The same value again without the reset bit (0x08) changes nothing:
// the rate, the FIFO's acceptance and the play state stay as the last write
// left them. The streaming player sets the start bit after every frame.
void pcm86_write_control_change(uint8_t v);
inline void pcm86_write_control(uint8_t v) {
    if (v == pcm86.control && !(v & 0x08)) return;
    pcm86_write_control_change(v);
}

// ---- inline internals ----------------------------------------------------------

// One frame: the bytes of the channels that the DAC mode switches on, high
// byte first for 16 bits, left before right. Too few bytes: the DAC keeps
// its last output and the bytes stay for the next frame.
void pcm86_take_frame();

// The PCM attenuator. At attenuation 0 (gain 32768) the product shifted back
// is the sample itself, so the multiply is left out there.
inline int16_t pcm86_attenuate(int16_t s) {
    if (pcm86.gain == 32768) return s;
    return int16_t((int32_t(s) * pcm86.gain) >> 15);
}

// The frame taken: the next one scheduled, and the DAC's output on the line
// last, so that the line's call is the event's own end.
template <pcm86_frame_line LINE> inline void pcm86_frame_out(machine_time t) {
    machine_time period = pcm86.period;
    pcm86.frames++;
    schedule(EV_PCM86, t + period);
    LINE(t, period, pcm86_attenuate(pcm86.hold_left), pcm86_attenuate(pcm86.hold_right));
}

template <pcm86_frame_line LINE> void pcm86_event(machine_time t) {
    pcm86_take_frame();
    pcm86_frame_out<LINE>(t);
}
