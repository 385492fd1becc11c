// The emulated PC-98 as a whole: the devices wired together, configuration,
// reset, scripted keys, the pump, and what the tests look at.
#include "machine/machine.h"
#include <csignal>
#include <cstdio>
#include <vector>
#include "machine/bus.h"
#include "machine/config.h"
#include "machine/cpu.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/pcm86_board.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/scheduler.h"
#include "machine/sound.h"
#include "machine/ssg.h"
#include "machine/sysport.h"
#include "machine/trace.h"

static machine_config config = default_machine();
static std::vector<script_item> script; // pending, in time order
static size_t script_next;
static void (*pump)(machine_time);
static machine_time pump_period;
static uint32_t boots; // machine_init's that reset the machine

// ---- The wiring ----------------------------------------------------------------
//
// 8253 OUT0 -> 8259 IR0 (edge-triggered: its rising edges are the requests)
// 8253 OUT1 -> AND (8255 port C bit 3, BUZ, clear) -> the beeper line -> sound log
// 8253 OUT2 -> nothing
// 8251 RxRDY -> 8259 IR1
// 8259 INT -> processor INTR; the processor's INTA -> 8259, and the end of
//   interrupt of the system's do-nothing handlers (no bus time, no trace line)
// -86 DAC, the first SSG's channels -> sound log (a second or third SSG is not heard)

static bool beeper_gate;    // BUZ clear: counter 1 reaches the beeper
static uint8_t beeper_line; // the line as the log last got it
// OUT1's promised rise (mode 0's terminal count: the software player's pulse
// end), NEVER none. It goes into the log once its time has come and the log
// is looked at or the line changes again. A promise is made as a pulse
// starts, with the gate open and the line low, and whatever could change
// either first settles or withdraws it: its rise takes the line high.
static machine_time beeper_rise = NEVER;

static void beeper_line_to(machine_time t, uint8_t line) {
    if (line == beeper_line) return;
    beeper_line = line;
    sound_beeper_edge(t, line);
}

// A promised rise due by 't' goes into the log.
static void beeper_settle(machine_time t) {
    if (beeper_rise > t) return;
    sound_beeper_edge(beeper_rise, 1);
    beeper_line = 1;
    beeper_rise = NEVER;
}

static void beeper_set(machine_time t, bool out1) {
    beeper_settle(t);
    beeper_line_to(t, beeper_gate && out1);
}

// A rise that came true has been settled by now: the fall after it, or the
// gate's change, came first.
static void pit_promise1(machine_time t) { beeper_rise = t; }

static void pit_out0(machine_time, bool level) {
    if (level) pic_raise(0);
}
// While the gate is open the line follows OUT1 (the gate's opening sets it,
// a settled rise takes it high), so each change of OUT1 is an edge of the
// line; while it is closed the line stays low.
static void pit_out1(machine_time t, bool level) {
    if (beeper_rise <= t) { // beeper_settle's case, the gate open: the rise and this change
        machine_time r = beeper_rise;
        beeper_rise = NEVER;
        beeper_line = level;
        return sound_beeper_edges(r, 1, t, level);
    }
    if (!beeper_gate) return;
    beeper_line = level;
    sound_beeper_edge(t, level);
}
static void pit_out2(machine_time, bool) {}

// The gate opens or closes at once; while it is closed no one watches OUT1.
static void sysport_port_c(uint8_t value) {
    bool open = !(value & 0x08);
    if (open == beeper_gate) return;
    beeper_gate = open; // a rise that is due settles high whatever the gate (in beeper_set)
    beeper_set(clock_now, pit_out(1, clock_now));
    pit_set_watch(1, open ? PIT_WATCH_BOTH : PIT_WATCH_NONE);
}

static void keyboard_rxrdy(bool level) {
    if (level) pic_raise(1);
}

static void script_event(machine_time t);

// A byte from the keyboard, traced as it reaches the keyboard's queue.
static void key_push(uint8_t code) {
    if (trace_on) trace_key(code);
    keyboard_push(code);
}

static void reset(const machine_config& c, const std::vector<script_item>& keys) {
    config = c;
    machine_time pit_ticks = (c.bios0501 & 0x80) ? TICKS_PER_PIT_CLOCK_8MHZ : TICKS_PER_PIT_CLOCK_5MHZ;
    const event_handler events[EV_COUNT] = {pit_event_of<0>, pit_event_of<1>, pit_event_of<2>, pcm86_event<sound_pcm_frame_inline>, keyboard_event, script_event};
    scheduler_reset(pit_ticks, pit_ticks * IO_CLOCKS, events);
    bus_reset(c.pcm86_id >= 0, c.fm_base);
    memory_reset(c.bios0501);
    boots++;
    cpu_reset({pic_acknowledge, pic_end_of_interrupt});
    pic_reset({cpu_set_intr});
    sysport_reset({sysport_port_c});
    beeper_gate = false; // the BIOS left BUZ set
    beeper_line = 0;
    keyboard_reset({keyboard_rxrdy}, KEYBOARD_BYTE_GAP);
    pcm86_reset(c.pcm86_id);
    ssg_reset(c.fm_base, {{sound_ssg_change}, {nullptr}, {nullptr}});
    sound_reset();
    beeper_rise = NEVER;
    pit_reset(c.bios0501, {{pit_out0, pit_out1, pit_out2}, {nullptr, pit_promise1, nullptr}},
              {PIT_WATCH_RISING, PIT_WATCH_NONE, PIT_WATCH_NONE});
    trace_reset_names();
    pump = nullptr;
    pump_period = 0;
    sound_capped = true;
    script = keys;
    script_next = 0;
    schedule(EV_SCRIPT, script.empty() ? NEVER : script[0].time);
    update_attention();
}

static int parse_all(const char* machine_items, const char* keys, machine_config* c, std::vector<script_item>* k) {
    std::string error;
    if (!parse_machine_items(machine_items, c, &error) || !parse_keys(keys, k, &error)) {
        std::fprintf(stderr, "lurvik: %s\n", error.c_str());
        return 2;
    }
    return 0;
}

int machine_init(const char* machine_items, const char* keys) {
    machine_config c;
    std::vector<script_item> k;
    if (int status = parse_all(machine_items, keys, &c, &k)) return status;
    reset(c, k);
    return 0;
}

void machine_start(const machine_config& config, const std::vector<script_item>& keys) { reset(config, keys); }

machine_time machine_now() { return clock_now; }
sound_log& machine_sound_log() {
    beeper_settle(clock_now); // the log holds every edge up to now
    return sound_out;
}

static void pump_event(machine_time t) {
    if (!pump) return;
    schedule_host(pump_event, t + pump_period);
    pump(t);
}

void machine_set_pump(void (*p)(machine_time), machine_time period) {
    pump = p;
    pump_period = period ? period : 1;
    sound_capped = p == nullptr;
    schedule_host(p ? pump_event : nullptr, clock_now + pump_period);
}

static void script_event(machine_time t) {
    while (script_next < script.size() && script[script_next].time <= t) {
        script_item item = script[script_next++];
        if (item.code == SCRIPT_SIGINT) {
            if (trace_on) trace_sigint();
            std::raise(SIGINT);
            continue;
        }
        key_push(uint8_t(item.code));
        if (!(item.code & 0x80)) {
            // The release follows: insert it in time order among the rest.
            script_item release{item.time + KEY_RELEASE_DELAY, item.code | 0x80};
            size_t at = script_next;
            while (at < script.size() && script[at].time <= release.time) at++;
            script.insert(script.begin() + long(at), release);
        }
    }
    schedule(EV_SCRIPT, script_next < script.size() ? script[script_next].time : NEVER);
}

void machine_keyboard_push(uint8_t code) { key_push(code); }

void machine_set_vector9_listener(void (*changed)(bool)) { cpu_set_vector9_listener(changed); }

machine_time machine_io_ticks() { return clock_io_ticks; }
machine_time machine_pit_ticks() { return clock_pit_ticks; }

void machine_run_until(machine_time t) {
    while (clock_now < t) {
        machine_time next = clock_due;
        if (next > clock_now) clock_now = next < t ? next : t;
        machine_service();
    }
    machine_service();
}

void machine_trace_to_string(std::string* out) { trace_set_string(out); }
void machine_trace_to_lines(void (*sink)(const char* line, size_t n)) { trace_set_sink(sink); }

const machine_config& machine_configuration() { return config; }
uint32_t machine_boot_count() { return boots; }
uint8_t* machine_memory() { return machine_ram; }

int machine_bios_key_pop() {
    if (bios_keys.count == 0) return -1;
    int code = bios_keys.codes[bios_keys.head];
    bios_keys.head = (bios_keys.head + 1) % BIOS_KEY_BUFFER;
    bios_keys.count--;
    return code;
}
int machine_bios_key_count() { return bios_keys.count; }

bool machine_interrupts_enabled() { return cpu_if; }
uint8_t machine_pic_mask() { return pic.imr; }
uint8_t machine_pic_requests() { return pic.irr; }
uint8_t machine_pic_in_service() { return pic.isr; }

int machine_pit_mode(int c) { return pit.c[c].mode; }
uint32_t machine_pit_count(int c) { return pit.c[c].n; }
int machine_beeper_line() { return beeper_gate && pit_out(1, clock_now); }

uint32_t machine_pcm86_fifo_bytes() { return pcm86.count; }
uint64_t machine_pcm86_frames_played() { return pcm86.frames; }
uint64_t machine_pcm86_underruns() { return pcm86.underruns; }
uint32_t machine_pcm86_bytes_lost() { return pcm86.lost; }

machine_sound_path machine_sound_in_use() {
    machine_sound_path p{MACHINE_SOUND_NONE, 0, -1};
    uint8_t control = pcm86_read_control();
    if (config.pcm86_id >= 0 && (control & 0x80)) {
        machine_time period = pcm86.period; // set with every write of the control
        p.device = MACHINE_SOUND_PCM86;
        p.rate = uint32_t((TICKS_PER_SECOND + period / 2) / period);
        return p;
    }
    if (beeper_gate) {
        p.device = MACHINE_SOUND_BEEPER;
        p.beeper_mode = pit.c[1].mode;
        return p;
    }
    const ssg_chip& chip = ssg.chip[0];
    if (chip.base && (chip.level[0] | chip.level[1] | chip.level[2])) p.device = MACHINE_SOUND_SSG;
    return p;
}

void machine_keyboard_set_errors(uint8_t bits) { keyboard.errors = bits & 0x38; }

void machine_pcm86_never_full(bool on) { pcm86_set_never_full(on); }

void machine_ssg_force_readback(uint16_t base, int v) {
    if (ssg_chip* c = ssg_at(base)) c->forced_readback = v;
}
