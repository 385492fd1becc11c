// Intel 8251 USART as the PC-98's keyboard interface (data 0x41, status and
// command 0x43), fed by the keyboard's byte queue. Modelled: the receiver, RxRDY,
// the error bits, the commands ER, RxE, IR; the next byte a byte's time after a
// read. Not modelled: the transmitter (always ready), RTY.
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

struct keyboard_lines {
    void (*rxrdy)(bool level); // RxRDY changed
};
// The BIOS has set the mode and enabled the receiver; 'byte_gap' is the
// keyboard line's time for one byte.
void keyboard_reset(const keyboard_lines& lines, machine_time byte_gap);
void keyboard_push(uint8_t code); // a byte the keyboard is to send (dropped when its queue is full)
void keyboard_event(machine_time t);
uint8_t keyboard_read_data();
uint8_t keyboard_read_status();
void keyboard_write_command(uint8_t v);
