// The PCM part of the PC-9801-86 sound board: ID port, 32768-byte FIFO, DAC.
// Modelled: ID (0xA460), FIFO status and attenuators (0xA466), FIFO control
// (0xA468, read back as written), DAC mode (0xA46A), data (0xA46C); frames at
// the index's exact rate while playing, the last frame held on underrun.
// Not modelled: recording, the FIFO interrupt (its bit is kept), the threshold.
#pragma once
#include <cstdint>
#include "machine/time.h"

constexpr uint32_t PCM86_FIFO_BYTES = 32768;

struct pcm86_state {
    bool present;                    // a board is fitted
    uint8_t id;                      // what 0xA460 reads: ID in the upper nibble
    uint8_t id_written;              // the last write to 0xA460
    uint8_t control;                 // 0xA468: bits 2-0 rate, 3 reset, 5 IRQ enable, 6 record, 7 play
    uint8_t dac;                     // 0xA46A: bit 6 8-bit, bits 5-4 channels (11 both, 10 left, 01 right)
    uint8_t attenuator[8];           // 0xA466 writes: bits 3-0 per select of bits 7-5 (101 = PCM)
    uint8_t fifo[PCM86_FIFO_BYTES];  // the FIFO, a ring
    uint32_t head;                   // index of the oldest byte
    uint32_t count;                  // bytes in the FIFO
    int16_t hold_left, hold_right;   // the DAC's last output
    machine_time next_frame;         // when the DAC takes its next frame (while playing)
    uint64_t frames;                 // frames converted
    uint64_t underruns;              // of them, frames held for want of bytes
    uint32_t lost;                   // bytes written while the FIFO was full
    uint32_t accept;                 // the FIFO takes a byte while count < accept: 0 in reset, else full size
    uint8_t status_mask;             // 0xA466 reads are ANDed with it: 0x7F = a board that never reports full (test hook)
};
extern pcm86_state pcm86;

void pcm86_reset(int id); // -1: no board
machine_time pcm86_frame_period(int rate_index);
void pcm86_event(machine_time t);
uint8_t pcm86_read(uint16_t port);
void pcm86_write(uint16_t port, uint8_t v);

// The hot pair of the streaming player, inline for the bus.
inline uint8_t pcm86_status() {
    return uint8_t(((pcm86.count == PCM86_FIFO_BYTES ? 0x80 : 0) | (pcm86.count == 0 ? 0x40 : 0)) &
                   pcm86.status_mask);
}
inline void pcm86_write_data(uint8_t v) {
    if (pcm86.count >= pcm86.accept) { // full, or held in reset (which keeps it empty)
        pcm86.lost += pcm86.count == PCM86_FIFO_BYTES;
        return;
    }
    pcm86.fifo[(pcm86.head + pcm86.count) & (PCM86_FIFO_BYTES - 1)] = v;
    pcm86.count++;
}
