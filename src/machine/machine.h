// The emulated PC-98 as a whole: configuration, clock, and the hooks through
// which the host's renderer, the platform and the tests meet it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "machine/sound_log.h"
#include "machine/time.h"

// ---- Building the machine --------------------------------------------------
//
// LURVIK_MACHINE: comma-separated items, applied left to right over the
// default machine "pc9821" (pcm86=0x40,fm=0x188,bios0501=0x00,farheap=491520):
//   pcm86=off | pcm86=0xNN   the PC-9801-86 board and the ID byte port 0xA460 reads
//   fm=off | fm=0x188 | fm=0x288 | fm=0x88   the FM board's SSG; several chips
//                            are joined with '+': fm=0x188+0x288
//   bios0501=0xNN            the BIOS byte at 0000:0501 (bit 7: 1,996,800 Hz timer)
//   farheap=BYTES            free far heap, at most 589824 (576 KiB)
//   a preset name            pc9821 (the default), pc9801-26 (FM board only,
//                            2,457,600 Hz), pc9801-beep (no sound board,
//                            1,996,800 Hz: bios0501=0x80)
// Numbers are decimal or 0x hexadecimal.
//
// LURVIK_KEYS: comma-separated TIME:KEY in emulated seconds since start, e.g.
// "1.5:S,4:STOP,2.25:0x1C,3:ctrl-c". KEY is a name (A-Z, 0-9, ESC, STOP, S,
// RETURN, SPACE, CTRL, SHIFT, TAB, BS, ...; any case) or a code 0xNN. A key
// gives its make code at TIME and its release code (bit 7 set) KEY_RELEASE_DELAY
// later, through the 8251, so that IRQ 1 reaches whatever vector 09h holds.
// "ctrl-c" raises SIGINT at TIME.
//
// The trace (format below) goes to whatever machine_trace_to_lines attaches:
// the host writes LURVIK_TRACE's file from it.
//
// Builds the machine from those variables' texts (null or empty = the
// variable's default, as if unset); the platform reads them from the
// environment at start-up, the tests give them. 0 when they parse; otherwise
// one line on stderr naming the variable and the item, 2, and the machine is
// left as it was. Any earlier machine is replaced: time 0, memory cleared,
// devices reset, vectors the system's, pump and listener cleared (a trace
// sink or string, below, stays attached).
int machine_init(const char* machine_items, const char* keys);
struct machine_config;
struct script_item;
// The same from texts already parsed (machine/config.h), as the start-up
// has them once it has checked every item itself.
void machine_start(const machine_config& config, const std::vector<script_item>& keys);

machine_time machine_now();
sound_log& machine_sound_log(); // the sounding devices append here

// The scheduler calls 'pump' every 'period' ticks of emulated time, so that
// the renderer can drain the sound log and pace the run. Without a pump the
// log keeps only its most recent entries (SOUND_LOG_CAP of each kind, PCM
// samples counted singly): the older ones are dropped and the levels carried.
void machine_set_pump(void (*pump)(machine_time now), machine_time period); // period > 0; null pump stops it
constexpr size_t SOUND_LOG_CAP = size_t(1) << 20;

// A byte from the keyboard for the 8251's receiver. The keyboard's own
// controller sends one byte at a time: a byte queued while the receiver is
// empty arrives at once (raising IRQ 1); each further one KEYBOARD_BYTE_GAP
// after the program has read the previous one from port 0x41.
void machine_keyboard_push(uint8_t code);
// The keyboard line runs at a fixed 19200 bps (NEC's keyboard interface
// documentation); a byte is 11 bits with start, odd parity and stop.
constexpr machine_time KEYBOARD_BYTE_GAP = TICKS_PER_SECOND * 11 / 19200;
constexpr machine_time KEY_RELEASE_DELAY = TICKS_PER_SECOND / 10;       // 100 ms from make to release

// Called when vector 09h changes: true while a handler other than the system's
// own holds it (the terminal then goes raw and keys become PC-98 codes).
void machine_set_vector9_listener(void (*changed)(bool program_handler));

// ---- Time ------------------------------------------------------------------

// Each port access costs IO_CLOCKS clocks of the 8253's input clock: 0.81 us
// at 2,457,600 Hz, 1.0 us at 1,996,800 Hz.
constexpr int IO_CLOCKS = 2;
machine_time machine_io_ticks();   // the cost of one port access, in ticks
machine_time machine_pit_ticks();  // one 8253 input clock, in ticks

// Lets emulated time run to 't' (nothing happens if it is already past) as
// an idle processor would: events fire at their times and interrupts are
// delivered to the vectors, with the interrupt flag as it stands.
void machine_run_until(machine_time t);
inline machine_time seconds_to_ticks(double s) { return machine_time(s * double(TICKS_PER_SECOND) + 0.5); }

// ---- The trace ---------------------------------------------------------------
//
// One line per event, time in seconds with nine decimals, fields separated by
// single spaces, hex in lower case:
//   "     0.000000814 in  a460 40"       a port read and the value it gave
//   "     0.000001628 out 0077 36"       a port write
//   "     0.000002442 vec 09 program-1"  a vector set: "system" for the machine's
//                                        own handler, else "program-N", N
//                                        numbering the distinct handlers
//                                        in order of first appearance
//   "     1.500000000 int 09"            an interrupt delivered to a program
//                                        handler or to the system's keyboard
//                                        handler (the system's timer tick,
//                                        which only ends the interrupt, is
//                                        neither traced nor timed)
//   "     1.500000000 key 1e"            a byte reached the keyboard queue
//   "     3.000000000 sigint"            a scripted ctrl-c
// A file starts with one comment line beginning with '#'.
// Emulated time moves in two ways only: each access costs machine_io_ticks(),
// and the program's idle (cpu_idle) runs to the next event of a device. The
// renderer's pump is the host's and is not one: its period moves no line.

// Hands each trace line, with its line feed, to 'sink' (null stops it).
void machine_trace_to_lines(void (*sink)(const char* line, size_t n));
// Also (or instead) appends the trace lines to '*out'; null stops it.
void machine_trace_to_string(std::string* out);

// ---- What the tests look at ----------------------------------------------------

struct machine_config {
    int pcm86_id;        // the ID byte at 0xA460, -1 = no PC-9801-86 board
    uint16_t fm_base[3]; // SSG base ports of the fitted chips, 0 = none
    uint8_t bios0501;    // the BIOS byte at 0000:0501
    uint32_t far_heap;   // free far heap at start, bytes
};
const machine_config& machine_configuration();
// How many times machine_init has reset the machine (0 before the first):
// what runs on it (DOS's memory arena) starts afresh after each.
uint32_t machine_boot_count();

uint8_t* machine_memory(); // the 1 MiB of real-mode memory, linear addresses

// The system keyboard handler's key buffer (16 entries; make codes only, a
// full buffer drops new keys). Takes the oldest code, or -1 when empty.
int machine_bios_key_pop();
int machine_bios_key_count();

bool machine_interrupts_enabled(); // the processor's interrupt flag
uint8_t machine_pic_mask();        // 8259 IMR
uint8_t machine_pic_requests();    // 8259 IRR
uint8_t machine_pic_in_service();  // 8259 ISR

// 8253 counter 'c' (0..2): its mode and the count in use (1..65536).
int machine_pit_mode(int c);
uint32_t machine_pit_count(int c);
int machine_beeper_line(); // counter 1 OUT while port C bit 3 is clear, else 0

uint32_t machine_pcm86_fifo_bytes();     // bytes waiting in the FIFO now
uint64_t machine_pcm86_frames_played();  // frames the DAC converted (underrun frames included)
uint64_t machine_pcm86_underruns();      // of them, frames that found too few bytes and held
uint32_t machine_pcm86_bytes_lost();     // bytes written into a full FIFO

// The sound device the program drives now, read from the devices' state:
// the -86 board while its play bit (0xA468 bit 7) is set, at its programmed
// rate; else the beeper while BUZ is clear (8255 port C bit 3), with counter
// 1's mode (0: the pulse-width player's one-shot pulses); else the first
// SSG while a channel's level is up. For the host's status line only.
enum { MACHINE_SOUND_NONE, MACHINE_SOUND_PCM86, MACHINE_SOUND_BEEPER, MACHINE_SOUND_SSG };
struct machine_sound_path {
    int device;         // MACHINE_SOUND_*
    uint32_t rate;      // the board's frame rate, Hz (rounded); 0 otherwise
    int beeper_mode;    // counter 1's mode while the beeper is driven, else -1
};
machine_sound_path machine_sound_in_use();

// Test hooks: faults a real machine can show.
void machine_keyboard_set_errors(uint8_t bits);        // 8251 status bits 3-5 (parity, overrun, framing)
void machine_ssg_force_readback(uint16_t base, int v); // reads at base + 2 give 'v' (-1 ends it)
void machine_pcm86_never_full(bool on);                // the FIFO status never shows bit 7 (full)
