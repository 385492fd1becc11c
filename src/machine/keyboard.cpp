// Intel 8251 USART as the PC-98's keyboard interface.
#include "machine/keyboard.h"
#include "machine/devices.h"
#include "machine/machine.h"
#include "machine/scheduler.h"
#include "machine/trace.h"

keyboard_state keyboard;

enum {
    TXRDY = 0x01,
    RXRDY = 0x02,
    TXEMPTY = 0x04,
    ERROR_BITS = 0x38,
    CMD_RXE = 0x04,
    CMD_ER = 0x10,
    CMD_IR = 0x40,
};

// The BIOS has set the mode and enabled the receiver.
void keyboard_reset() {
    keyboard = {};
    keyboard.rx_enabled = true;
}

// The next queued byte is sent at 't' if the receiver can take it.
static void send_next_at(machine_time t) {
    if (keyboard.count == 0 || keyboard.rxrdy || !keyboard.rx_enabled) return;
    if (scheduled(EV_KEYBOARD) == NEVER) schedule(EV_KEYBOARD, t);
}

void keyboard_push(uint8_t code) {
    if (trace_on) trace_key(code);
    if (keyboard.count == KEYBOARD_QUEUE) return;
    keyboard.queue[(keyboard.head + keyboard.count) % KEYBOARD_QUEUE] = code;
    keyboard.count++;
    send_next_at(clock_now);
}

void keyboard_event(machine_time) {
    if (keyboard.count == 0 || keyboard.rxrdy || !keyboard.rx_enabled) return;
    keyboard.data = keyboard.queue[keyboard.head];
    keyboard.head = (keyboard.head + 1) % KEYBOARD_QUEUE;
    keyboard.count--;
    keyboard.rxrdy = true;
    pic_raise(1);
}

uint8_t keyboard_read_data() {
    if (keyboard.rxrdy) {
        keyboard.rxrdy = false;
        send_next_at(clock_now + KEYBOARD_BYTE_GAP);
    }
    return keyboard.data;
}

uint8_t keyboard_read_status() {
    return uint8_t(TXRDY | TXEMPTY | (keyboard.rxrdy ? RXRDY : 0) | keyboard.errors);
}

void keyboard_write_command(uint8_t v) {
    if (keyboard.expect_mode) {
        keyboard.mode = v;
        keyboard.expect_mode = false;
        return;
    }
    if (v & CMD_IR) {
        keyboard.expect_mode = true;
        keyboard.rx_enabled = false;
        keyboard.errors = 0;
        keyboard.rxrdy = false;
        return;
    }
    if (v & CMD_ER) keyboard.errors = 0;
    keyboard.rx_enabled = v & CMD_RXE;
    send_next_at(clock_now);
}
