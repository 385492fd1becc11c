// The I/O bus: a table names each port's register; one path serves every access.
#include "machine/bus.h"
#include <cstring>
#include "machine/keyboard.h"
#include "machine/pcm86_board.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/ssg.h"
#include "machine/sysport.h"
#include "machine/trace.h"

// What a port reaches. A port that one direction does not decode (0x35 on a
// write, 0x37 on a read, ...) behaves as unmapped in that direction.
enum : uint8_t {
    NONE,
    PIC_A0_0,        // 8259 0x00: commands, IRR/ISR
    PIC_A0_1,        // 8259 0x02: ICW2-4 and OCW1, IMR
    SYSPORT_C,       // 8255 0x35: port C (read)
    SYSPORT_CONTROL, // 8255 0x37: bit set/reset (write)
    KEY_DATA,        // 8251 0x41: receive buffer (read)
    KEY_STATUS,      // 8251 0x43: status (read), command (write)
    PIT_COUNTER0,    // 8253 0x71 (0x3FD9)
    PIT_COUNTER1,    // 0x73 (0x3FDB)
    PIT_COUNTER2,    // 0x75 (0x3FDD)
    PIT_CONTROL,     // 0x77 (0x3FDF)
    PCM_ID,          // -86 0xA460
    PCM_STATUS,      // 0xA466: FIFO status (read), attenuators (write)
    PCM_CONTROL,     // 0xA468
    PCM_DAC,         // 0xA46A
    PCM_DATA,        // 0xA46C (write)
    SSG0_ADDRESS,    // the SSGs: register select at the base,
    SSG0_DATA,       // data at base + 2
    SSG1_ADDRESS,
    SSG1_DATA,
    SSG2_ADDRESS,
    SSG2_DATA,
    TARGETS,
};

uint8_t bus_port_map[0x10000];

// PC-98 I/O addresses: the system devices on odd or even bytes below 0x80,
// the 8253 also at 0x3FD9-0x3FDF (the higher-speed models' alias), the -86
// board at 0xA460-0xA46C, an SSG at its base and base + 2. The delay ports
// 0x5A and 0x5F take a write and do nothing: the access's time is all they do.
void bus_reset(bool pcm86, const uint16_t (&ssg_bases)[3]) {
    std::memset(bus_port_map, NONE, sizeof bus_port_map);
    bus_port_map[0x00] = PIC_A0_0;
    bus_port_map[0x02] = PIC_A0_1;
    bus_port_map[0x35] = SYSPORT_C;
    bus_port_map[0x37] = SYSPORT_CONTROL;
    bus_port_map[0x41] = KEY_DATA;
    bus_port_map[0x43] = KEY_STATUS;
    for (int i = 0; i < 4; i++) {
        bus_port_map[0x71 + 2 * i] = uint8_t(PIT_COUNTER0 + i);
        bus_port_map[0x3FD9 + 2 * i] = uint8_t(PIT_COUNTER0 + i);
    }
    if (pcm86) {
        bus_port_map[0xA460] = PCM_ID;
        bus_port_map[0xA466] = PCM_STATUS;
        bus_port_map[0xA468] = PCM_CONTROL;
        bus_port_map[0xA46A] = PCM_DAC;
        bus_port_map[0xA46C] = PCM_DATA;
    }
    for (int chip = SSG_CHIPS - 1; chip >= 0; chip--) {
        uint16_t base = ssg_bases[chip];
        if (!base) continue;
        bus_port_map[base] = uint8_t(SSG0_ADDRESS + 2 * chip);
        bus_port_map[uint16_t(base + 2)] = uint8_t(SSG0_DATA + 2 * chip);
    }
}

// Each target's register access.
static uint8_t read_none() { return 0xFF; }
static uint8_t read_pic0() { return pic_read(0); }
static uint8_t read_pic1() { return pic_read(1); }
static uint8_t read_pit0() { return pit_read_count(0); }
static uint8_t read_pit1() { return pit_read_count(1); }
static uint8_t read_pit2() { return pit_read_count(2); }
template <int CHIP, bool DATA> uint8_t read_ssg() { return ssg_read(ssg.chip[CHIP], DATA); }

static void write_none(uint8_t) {}
template <int CHIP, bool DATA> void write_ssg(uint8_t v) { ssg_write(ssg.chip[CHIP], DATA, v); }

// A read's register, then the rest of the access: the trace line (the
// access's start time and the value read) when the table is the traced one,
// and the access's time. Each target's entry below is one of these, so that
// the bus jumps to it last; the port comes along for the trace line only.
template <bool TRACED, uint8_t (*REGISTER)()> uint8_t in(uint16_t port) {
    uint8_t v = REGISTER();
    if (TRACED) trace_io(false, port, v);
    clock_now += clock_io_ticks;
    return v;
}

// A write: its trace line before the register's change, then the access's time.
template <bool TRACED, void (*REGISTER)(uint8_t)> void out(uint16_t port, uint8_t v) {
    if (TRACED) trace_io(true, port, v);
    REGISTER(v);
    clock_now += clock_io_ticks;
}

// Each target's entries, by name; a target without one is the unmapped port's.
static_assert(TARGETS <= BUS_TARGETS);
template <bool T> static constexpr bus_entry_table make_entries() {
    bus_entry_table e{};
    for (int t = 0; t < BUS_TARGETS; t++) {
        e.read[t] = in<T, read_none>;
        e.write[t] = out<T, write_none>;
    }
    e.read[PIC_A0_0] = in<T, read_pic0>;
    e.write[PIC_A0_0] = out<T, pic_write_command>;
    e.read[PIC_A0_1] = in<T, read_pic1>;
    e.write[PIC_A0_1] = out<T, pic_write_data>;
    e.read[SYSPORT_C] = in<T, sysport_read_c>;
    e.write[SYSPORT_CONTROL] = out<T, sysport_write_control>;
    e.read[KEY_DATA] = in<T, keyboard_read_data>;
    e.read[KEY_STATUS] = in<T, keyboard_read_status>;
    e.write[KEY_STATUS] = out<T, keyboard_write_command>;
    e.read[PIT_COUNTER0] = in<T, read_pit0>;
    e.write[PIT_COUNTER0] = out<T, pit_write_count_of<0>>;
    e.read[PIT_COUNTER1] = in<T, read_pit1>;
    e.write[PIT_COUNTER1] = out<T, pit_write_count_of<1>>;
    e.read[PIT_COUNTER2] = in<T, read_pit2>;
    e.write[PIT_COUNTER2] = out<T, pit_write_count_of<2>>;
    e.write[PIT_CONTROL] = out<T, pit_write_control>; // the 8253's control word cannot be read
    e.read[PCM_ID] = in<T, pcm86_read_id>;
    e.write[PCM_ID] = out<T, pcm86_write_id>;
    e.read[PCM_STATUS] = in<T, pcm86_read_status>;
    e.write[PCM_STATUS] = out<T, pcm86_write_attenuator>;
    e.read[PCM_CONTROL] = in<T, pcm86_read_control>;
    e.write[PCM_CONTROL] = out<T, pcm86_write_control>;
    e.read[PCM_DAC] = in<T, pcm86_read_dac>;
    e.write[PCM_DAC] = out<T, pcm86_write_dac>;
    e.write[PCM_DATA] = out<T, pcm86_write_data>; // the data port reads nothing
    e.read[SSG0_ADDRESS] = in<T, read_ssg<0, false>>;
    e.write[SSG0_ADDRESS] = out<T, write_ssg<0, false>>;
    e.read[SSG0_DATA] = in<T, read_ssg<0, true>>;
    e.write[SSG0_DATA] = out<T, write_ssg<0, true>>;
    e.read[SSG1_ADDRESS] = in<T, read_ssg<1, false>>;
    e.write[SSG1_ADDRESS] = out<T, write_ssg<1, false>>;
    e.read[SSG1_DATA] = in<T, read_ssg<1, true>>;
    e.write[SSG1_DATA] = out<T, write_ssg<1, true>>;
    e.read[SSG2_ADDRESS] = in<T, read_ssg<2, false>>;
    e.write[SSG2_ADDRESS] = out<T, write_ssg<2, false>>;
    e.read[SSG2_DATA] = in<T, read_ssg<2, true>>;
    e.write[SSG2_DATA] = out<T, write_ssg<2, true>>;
    return e;
}
// The trace's own table, so that an access without a trace checks for none.
static constexpr bus_entry_table PLAIN = make_entries<false>();
static constexpr bus_entry_table TRACED = make_entries<true>();
const bus_entry_table* bus_entries = &PLAIN;

void bus_set_traced(bool on) { bus_entries = on ? &TRACED : &PLAIN; }

uint8_t bus_in_after_service(uint16_t port) {
    machine_service();
    return bus_in(port);
}

void bus_out_after_service(uint16_t port, uint8_t v) {
    machine_service();
    bus_out(port, v);
}
