// PLACEHOLDER: ports and vectors with no machine behind them.
#include "platform/ports.h"
static isr_t vectors[256];
uint8_t inp(uint16_t) { return 0xFF; }
void outp(uint16_t, uint8_t) {}
void io_recovery() {}
isr_t dos_getvect(uint8_t v) { return vectors[v]; }
void dos_setvect(uint8_t v, isr_t isr) { vectors[v] = isr; }
void disable() {}
void enable() {}
void cpu_idle() {}
uint8_t peekb(uint16_t, uint16_t) { return 0; }
