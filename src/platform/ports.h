// What the program sees of the PC-98's processor side: I/O ports, interrupt
// vectors, the interrupt flag, idling, and the BIOS work area.
#pragma once
#include <cstdint>

uint8_t inp(uint16_t port);             // one byte read; costs the machine's I/O time
void outp(uint16_t port, uint8_t value); // one byte write; costs the machine's I/O time
void io_recovery();                      // the short recovery delay between two count bytes

// An interrupt handler: entered with interrupts off, returns as IRET does.
using isr_t = void (*)();
isr_t dos_getvect(uint8_t vector);          // INT 21h function 35h
void dos_setvect(uint8_t vector, isr_t isr); // INT 21h function 25h

void disable(); // CLI
void enable();  // STI
void cpu_idle(); // a polling loop's pause: emulated time jumps to the next event

uint8_t peekb(uint16_t segment, uint16_t offset); // a byte of real-mode memory
