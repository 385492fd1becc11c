// Intel 8251 USART as the PC-98's keyboard interface: the receiver and its
// status, fed a byte at a time by the keyboard's queue.
#include "machine/keyboard.h"
#include "machine/scheduler.h"

// Queued bytes reach the receive buffer one at a time through EV_KEYBOARD, each raising RxRDY on
// the wired line. Reading the data lowers RxRDY and schedules the next byte, so an unread byte
// holds back the rest. keyboard_reset comes first, as it supplies the callback and the gap.
keyboard_state keyboard;
static keyboard_lines lines_;
static machine_time byte_gap_;

enum {
    TXRDY = 0x01,
    RXRDY = 0x02,
    TXEMPTY = 0x04,
    ERROR_BITS = 0x38,
    CMD_RXE = 0x04,
    CMD_ER = 0x10,
    CMD_IR = 0x40,
};

void keyboard_reset(const keyboard_lines& lines, machine_time byte_gap) {
    lines_ = lines;
    byte_gap_ = byte_gap;
    keyboard = {};
    keyboard.rx_enabled = true;
}

static void set_rxrdy(bool level) {
    keyboard.rxrdy = level;
    lines_.rxrdy(level);
}

// The next queued byte is sent at 't' if the receiver can take it.
static void send_next_at(machine_time t) {
    if (keyboard.count == 0 || keyboard.rxrdy || !keyboard.rx_enabled) return;
    // A pending event keeps its time, so a push or command cannot cut the gap short.
    if (scheduled(EV_KEYBOARD) == NEVER) schedule(EV_KEYBOARD, t);
}

void keyboard_push(uint8_t code) {
    if (keyboard.count == KEYBOARD_QUEUE) return;
    // Wraps round: head 62 with 5 queued writes slot 3.
    keyboard.queue[(keyboard.head + keyboard.count) % KEYBOARD_QUEUE] = code;
    keyboard.count++;
    send_next_at(clock_now);
}

void keyboard_event(machine_time) {
    // A command may have disabled the receiver since scheduling; the byte then stays queued.
    if (keyboard.count == 0 || keyboard.rxrdy || !keyboard.rx_enabled) return;
    keyboard.data = keyboard.queue[keyboard.head];
    keyboard.head = (keyboard.head + 1) % KEYBOARD_QUEUE;
    keyboard.count--;
    set_rxrdy(true);
}

uint8_t keyboard_read_data() {
    // Reading again returns the same byte and schedules nothing.
    if (keyboard.rxrdy) {
        set_rxrdy(false);
        send_next_at(clock_now + byte_gap_);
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
        // Reception resumes only with RxE in a command after the mode word.
        keyboard.rx_enabled = false;
        keyboard.errors = 0;
        if (keyboard.rxrdy) set_rxrdy(false);
        return;
    }
    if (v & CMD_ER) keyboard.errors = 0;
    keyboard.rx_enabled = v & CMD_RXE;
    send_next_at(clock_now);
}
