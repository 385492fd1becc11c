// The I/O bus: port decoding for everything but the -86 board's hot pair.
#include "machine/bus.h"

// PC-98 I/O addresses: the system devices sit on odd or even bytes of the
// 0x00-0x7F range; the 8253 also answers at 0x3FD9-0x3FDF (the higher-speed
// models' alias); the -86 board at 0xA460-0xA46E; the SSG at its base and
// base + 2.
// The system ports below 0x80 are decoded apart, so that their dense range
// becomes one table jump.
static inline uint8_t read_other(uint16_t port) {
    if (port < 0x80) {
        switch (port) {
        case 0x00: return pic_read(0);
        case 0x02: return pic_read(1);
        case 0x35: return sysport_read_c();
        case 0x41: return keyboard_read_data();
        case 0x43: return keyboard_read_status();
        case 0x71: return pit_read(0);
        case 0x73: return pit_read(1);
        case 0x75: return pit_read(2);
        case 0x77: return pit_read(3);
        }
        return 0xFF;
    }
    switch (port) {
    case 0x3FD9: return pit_read(0);
    case 0x3FDB: return pit_read(1);
    case 0x3FDD: return pit_read(2);
    case 0x3FDF: return pit_read(3);
    case 0xA460: case 0xA466: case 0xA468: case 0xA46A: case 0xA46C:
        return pcm86.present ? pcm86_read(port) : 0xFF;
    case 0x88: case 0x8A: case 0x188: case 0x18A: case 0x288: case 0x28A:
        if (ssg_chip* c = ssg_at(port & ~2)) return ssg_read(*c, port & 2);
        return 0xFF;
    }
    return 0xFF;
}

static inline void write_other(uint16_t port, uint8_t v) {
    if (port < 0x80) {
        switch (port) {
        case 0x00: pic_write(0, v); return;
        case 0x02: pic_write(1, v); return;
        case 0x37: sysport_write_control(v); return;
        case 0x43: keyboard_write_command(v); return;
        case 0x5A: case 0x5F: return; // delay ports: the access's time is all they do
        case 0x71: pit_write(0, v); return;
        case 0x73: pit_write(1, v); return;
        case 0x75: pit_write(2, v); return;
        case 0x77: pit_write(3, v); return;
        }
        return;
    }
    switch (port) {
    case 0x3FD9: pit_write(0, v); return;
    case 0x3FDB: pit_write(1, v); return;
    case 0x3FDD: pit_write(2, v); return;
    case 0x3FDF: pit_write(3, v); return;
    case 0xA460: case 0xA466: case 0xA468: case 0xA46A: case 0xA46C:
        if (pcm86.present) pcm86_write(port, v);
        return;
    case 0x88: case 0x8A: case 0x188: case 0x18A: case 0x288: case 0x28A:
        if (ssg_chip* c = ssg_at(port & ~2)) ssg_write(*c, port & 2, v);
        return;
    }
}

uint8_t bus_read_other(uint16_t port) { return read_other(port); }
void bus_write_other(uint16_t port, uint8_t v) { write_other(port, v); }

bool bus_fast;

void bus_refresh_fast() { bus_fast = pcm86.present && !trace_on; }

uint8_t bus_in_general(uint16_t port) {
    if (clock_now >= clock_due) machine_service();
    uint8_t v = read_other(port);
    if (trace_on) trace_io(false, port, v);
    clock_now += clock_io_ticks;
    return v;
}

void bus_out_general(uint16_t port, uint8_t v) {
    if (clock_now >= clock_due) machine_service();
    if (trace_on) trace_io(true, port, v);
    if (port == 0xA46C && pcm86.present)
        pcm86_write_data(v);
    else
        write_other(port, v);
    clock_now += clock_io_ticks;
}
