// Intel 8259A interrupt controller, the PC-98's master (IRQ 0-7, vectors 08h-0Fh).
// Modelled: edge-triggered IRR, IMR, ISR, fixed priority, non-specific and
// specific EOI, OCW3 reads of IRR and ISR, the ICW sequence (only the vector
// base is kept), the INT output. Not modelled: rotation, special mask, poll, the slave.
#pragma once
#include <cstdint>

struct pic_state {
    uint8_t irr;         // IRR, interrupt request register
    uint8_t isr;         // ISR, in-service register
    uint8_t imr;         // IMR, interrupt mask register (1 = masked)
    uint8_t vector_base; // ICW2: T7-T3 of the vectors
    bool read_isr;       // OCW3 RIS: a read of port 0x00 gives ISR, else IRR
    int icw_next;        // 0 none; 2, 3, 4: the ICW that port 0x02 takes next
    bool icw3_wanted;    // ICW1 SNGL = 0: an ICW3 follows
    bool icw4_wanted;    // ICW1 IC4 = 1: an ICW4 follows
    bool intr;           // the INT output as last reported
};
extern pic_state pic;

struct pic_lines {
    void (*intr)(bool level); // INT changed
};
void pic_reset(const pic_lines& lines);
void pic_raise(int irq);     // a rising edge on IRn
int pic_acknowledge();       // INTA: IRR bit to ISR; the vector, -1 none
inline void pic_end_of_interrupt(); // non-specific EOI
void pic_write(int a0, uint8_t v);
// Port 0x00 (A0 = 0), the bus's entry. Inline (below): each tick's EOI comes
// through it, and is the first command it looks for.
inline void pic_write_command(uint8_t v);
void pic_write_data(uint8_t v);    // port 0x02 (A0 = 1)
uint8_t pic_read(int a0);

// The request INTA would take now, -1 none: the highest unmasked request, if
// no request of equal or higher priority is in service.
inline int pic_pending() {
    uint8_t req = pic.irr & uint8_t(~pic.imr);
    if (!req) return -1;
    int r = __builtin_ctz(req);
    return pic.isr == 0 || r < __builtin_ctz(pic.isr) ? r : -1;
}

// ---- inline internals ----------------------------------------------------------

void pic_int_rises();              // INT goes high and is reported
void pic_write_command_rest(uint8_t v); // ICW1, OCW3, the other OCW2s

// The highest priority in service is the lowest bit set. An end of interrupt
// can only raise INT: a request may now be taken.
inline void pic_end_of_interrupt() {
    pic.isr &= uint8_t(pic.isr - 1);
    if (!pic.intr && pic_pending() >= 0) pic_int_rises();
}

inline void pic_write_command(uint8_t v) {
    if ((v & 0xF8) == 0x20) return pic_end_of_interrupt(); // OCW2, non-specific EOI (L2-L0 ignored)
    pic_write_command_rest(v);
}
