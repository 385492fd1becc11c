// The keyboard hook: STOP and S become the stop and skip requests while a player plays.
#include "keys/keys.h"
#include "settings/settings.h"

enum {
    KEY_DATA_PORT = 0x41,   // 8251 receive data
    KEY_STATUS_PORT = 0x43, // 8251 status (read) and command (write)
    PIC_COMMAND_PORT = 0x00,
    KEY_ERROR_BITS = 0x38,  // parity, overrun and framing error
    KEY_COMMAND = 0x16,     // reset the error bits, receiver on
    KEY_STOP = 0x60,        // STOP pressed
    KEY_S = 0x1E,           // S pressed
    PIC_EOI = 0x20,         // non-specific end of interrupt
    KEYBOARD_VECTOR = 0x09,
};

isr_t old_key_vector;

// Every code is consumed here and the old handler is never called: while the
// hook is in place the system sees no keystrokes. Releases (bit 7 set) and all
// other keys are dropped.
void key_isr() {
    uint8_t status = inp(KEY_STATUS_PORT);
    if ((status & KEY_ERROR_BITS) == 0) {
        outp(KEY_STATUS_PORT, KEY_COMMAND);
        uint8_t code = inp(KEY_DATA_PORT);
        if (code == KEY_STOP) {
            stop_requested = 1;
        } else if (code == KEY_S) {
            skip_requested = 1;
        }
    }
    outp(PIC_COMMAND_PORT, PIC_EOI);
}

void key_hook_install() {
    old_key_vector = dos_getvect(KEYBOARD_VECTOR);
    dos_setvect(KEYBOARD_VECTOR, key_isr);
}

void key_hook_remove() { dos_setvect(KEYBOARD_VECTOR, old_key_vector); }
