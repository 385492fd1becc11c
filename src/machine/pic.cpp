// Intel 8259A, the PC-98's master interrupt controller: its registers, and
// INT raised while a request would be taken.
#include "machine/pic.h"

pic_state pic;
static pic_lines lines_;

// INT follows the registers: high while INTA would take a request.
static inline void update_int() {
    bool level = pic_pending() >= 0;
    if (level == pic.intr) return;
    pic.intr = level;
    lines_.intr(level);
}

// At start the BIOS leaves the timer, the keyboard and the slave's cascade
// input (IRQ 7) open.
void pic_reset(const pic_lines& lines) {
    lines_ = lines;
    pic = {};
    pic.imr = 0x7C;
    pic.vector_base = 0x08;
}

// A new request can only raise INT. With INT low, nothing else could be
// taken, so it rises only for this request: unmasked, and nothing of its
// priority or higher in service.
void pic_raise(int irq) {
    uint8_t bit = uint8_t(1 << irq);
    pic.irr |= bit;
    if (pic.intr || (bit & pic.imr) || (pic.isr & uint8_t(2 * bit - 1))) return;
    pic.intr = true;
    lines_.intr(true);
}

// INT high says what INTA takes: the highest unmasked request. Now it is in
// service, so nothing more can be taken: INT goes low.
int pic_acknowledge() {
    if (!pic.intr) return -1;
    int r = __builtin_ctz(pic.irr & uint8_t(~pic.imr));
    pic.irr &= uint8_t(~(1 << r));
    pic.isr |= uint8_t(1 << r);
    pic.intr = false;
    lines_.intr(false);
    return pic.vector_base + r;
}

void pic_int_rises() {
    pic.intr = true;
    lines_.intr(true);
}

void pic_write_command_rest(uint8_t v) {
    if (v & 0x10) { // ICW1
        pic.imr = 0;
        pic.isr = 0;
        pic.irr = 0;
        pic.read_isr = false;
        pic.icw_next = 2;
        pic.icw3_wanted = !(v & 0x02);
        pic.icw4_wanted = v & 0x01;
    } else if (v & 0x08) { // OCW3
        if (v & 0x02) pic.read_isr = v & 0x01;
    } else if (v >> 5 == 3) { // OCW2, specific EOI
        pic.isr &= uint8_t(~(1 << (v & 7)));
    } // the other OCW2s, rotations: not modelled
    update_int();
}

void pic_write_data(uint8_t v) {
    switch (pic.icw_next) {
    case 2:
        pic.vector_base = v & 0xF8;
        pic.icw_next = pic.icw3_wanted ? 3 : pic.icw4_wanted ? 4 : 0;
        return;
    case 3:
        pic.icw_next = pic.icw4_wanted ? 4 : 0;
        return;
    case 4:
        pic.icw_next = 0;
        return;
    }
    pic.imr = v; // OCW1
    update_int();
}

void pic_write(int a0, uint8_t v) { a0 ? pic_write_data(v) : pic_write_command(v); }

uint8_t pic_read(int a0) {
    if (a0) return pic.imr;
    return pic.read_isr ? pic.isr : pic.irr;
}
