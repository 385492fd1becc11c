// The ports, values and addresses that the engine and its handlers use.
#pragma once

enum {
    PIC_COMMAND_PORT = 0x00, // 8259 master: 0x20 = non-specific end of interrupt
    PIC_MASK_PORT = 0x02,    // 8259 master: interrupt mask, a set bit masks its line
    SYSTEM_PORT_CONTROL = 0x37, // 8255 port C bit set/reset
    PIT_COUNTER0_PORT = 0x71,
    BEEPER_COUNT_PORT = 0x73,       // 8253 counter 1 count
    BEEPER_COUNT_PORT_HIGH = 0x3FDB, // its alias, when the BIOS byte's bit 3 is set
    PIT_CONTROL_PORT = 0x77,

    PIC_EOI = 0x20,
    PIC_MASK_TIMER_KEYBOARD = 0xFC, // only IRQ 0 and IRQ 1 open
    BEEPER_ON = 0x06,               // clears port C bit 3: the beeper sounds
    BEEPER_OFF = 0x07,              // sets it: silent
    PIT_COUNTER0_MODE3 = 0x36,      // counter 0, low then high byte, square wave, binary
    PIT_COUNTER1_MODE0 = 0x70,      // counter 1, low then high byte, single count, binary
    PIT_COUNTER1_MODE3 = 0x76,      // counter 1, low then high byte, square wave, binary

    // The beeper's ordinary tone, about 2 kHz from either clock.
    BEEPER_TONE_8MHZ = 998,  // 1,996,800 / 998 = 2000.8 Hz
    BEEPER_TONE_5MHZ = 1229, // 2,457,600 / 1229 = 1999.7 Hz

    BIOS_SEGMENT = 0x0000,
    BIOS_SYSTEM_BYTE = 0x0501,
    BIOS_CLOCK_8MHZ = 0x80,       // bit 7: the timer runs at 1,996,800 Hz
    BIOS_BEEPER_HIGH_PORT = 0x08, // bit 3: counter 1 answers at 0x3FDB

    TIMER_VECTOR = 0x08,

    SSG_TONE_FIRST = 0, // registers 0..5: the three tone periods
    SSG_TONE_LAST = 5,
    SSG_MIXER = 7,
    SSG_LEVEL_A = 8,    // 8, 9, 10: channel levels
    SSG_LEVEL_C = 10,
    SSG_MIXER_SILENT = 0xBF, // tone and noise off on all three channels, port A in, B out
};
