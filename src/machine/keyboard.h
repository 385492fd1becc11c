// Intel 8251 USART as the PC-98's keyboard interface (data 0x41, status and
// command 0x43). Modelled: the receiver, RxRDY raising IRQ 1, the error bits,
// the commands ER, RxE and IR, and a keyboard that sends the next byte only
// after the last was read. Not modelled: the transmitter (always ready), RTY.
#pragma once
#include <cstdint>
#include "machine/time.h"

constexpr int KEYBOARD_QUEUE = 64;

struct keyboard_state {
    uint8_t data;                  // the receive buffer
    bool rxrdy;                    // RxRDY: a byte waits in 'data'
    uint8_t errors;                // status bits 3-5: PE, OE, FE
    bool rx_enabled;               // command bit 2, RxE
    bool expect_mode;              // after IR: the next write is a mode word
    uint8_t mode;                  // the mode word
    uint8_t queue[KEYBOARD_QUEUE]; // bytes the keyboard still has to send
    int head;                      // the oldest
    int count;                     // bytes queued
};
extern keyboard_state keyboard;

void keyboard_reset();
void keyboard_push(uint8_t code);
void keyboard_event(machine_time t);
uint8_t keyboard_read_data();
uint8_t keyboard_read_status();
void keyboard_write_command(uint8_t v);
