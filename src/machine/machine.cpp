// The emulated PC-98 as a whole: configuration, reset, scripted keys, pump, test access.
#include "machine/machine.h"
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include "machine/bus.h"
#include "machine/config.h"
#include "machine/cpu.h"
#include "machine/devices.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "machine/sound.h"
#include "machine/trace.h"

static machine_config config = default_machine();
static std::vector<script_item> script; // pending, in time order
static size_t script_next;
static void (*pump)(machine_time);
static machine_time pump_period;

static void reset(const machine_config& c, const std::vector<script_item>& keys) {
    config = c;
    machine_time pit_ticks = (c.bios0501 & 0x80) ? TICKS_PER_PIT_CLOCK_8MHZ : TICKS_PER_PIT_CLOCK_5MHZ;
    scheduler_reset(pit_ticks);
    memory_reset(c.bios0501, c.far_heap);
    cpu_reset();
    pic_reset();
    sysport_reset();
    keyboard_reset();
    pcm86_reset(c.pcm86_id);
    ssg_reset(c.fm_base);
    sound_reset();
    pit_reset(c.bios0501);
    trace_reset_names();
    pump = nullptr;
    pump_period = 0;
    sound_capped = true;
    script = keys;
    script_next = 0;
    schedule(EV_SCRIPT, script.empty() ? NEVER : script[0].time);
    update_attention();
}

static int parse_all(const char* machine_items, const char* keys, machine_config* c,
                     std::vector<script_item>* k) {
    std::string bad;
    if (!parse_machine_items(machine_items, c, &bad)) {
        std::fprintf(stderr, "lurvik: LURVIK_MACHINE: cannot use the item \"%s\"\n", bad.c_str());
        return 2;
    }
    if (!parse_keys(keys, k, &bad)) {
        std::fprintf(stderr, "lurvik: LURVIK_KEYS: cannot use the item \"%s\"\n", bad.c_str());
        return 2;
    }
    return 0;
}

int machine_init(const char* machine_items, const char* keys, const char* trace_path) {
    machine_config c;
    std::vector<script_item> k;
    if (int status = parse_all(machine_items, keys, &c, &k)) return status;
    if (trace_path && *trace_path && !trace_open_file(trace_path)) {
        std::fprintf(stderr, "lurvik: LURVIK_TRACE: cannot create \"%s\"\n", trace_path);
        return 2;
    }
    if (!trace_path || !*trace_path) trace_close_file();
    reset(c, k);
    return 0;
}

int machine_init_from_env() {
    return machine_init(std::getenv("LURVIK_MACHINE"), std::getenv("LURVIK_KEYS"), std::getenv("LURVIK_TRACE"));
}

void machine_finish() { trace_close_file(); }

machine_time machine_now() { return clock_now; }
sound_log& machine_sound_log() { return sound_out; }

void machine_set_pump(void (*p)(machine_time), machine_time period) {
    pump = p;
    pump_period = period ? period : 1;
    sound_capped = p == nullptr;
    schedule(EV_PUMP, p ? clock_now + pump_period : NEVER);
}

void pump_event(machine_time t) {
    if (!pump) return;
    schedule(EV_PUMP, t + pump_period);
    pump(t);
}

void script_event(machine_time t) {
    while (script_next < script.size() && script[script_next].time <= t) {
        script_item item = script[script_next++];
        if (item.code == SCRIPT_SIGINT) {
            if (trace_on) trace_sigint();
            std::raise(SIGINT);
            continue;
        }
        keyboard_push(uint8_t(item.code));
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

void machine_keyboard_push(uint8_t code) { keyboard_push(code); }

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

const machine_config& machine_configuration() { return config; }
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

int machine_pit_out(int c) { return pit_out(c, clock_now); }
int machine_pit_mode(int c) { return pit.c[c].mode; }
uint32_t machine_pit_count(int c) { return pit_count_in_use(c); }
int machine_beeper_line() { return beeper_gate_open() && pit_out(1, clock_now); }

uint8_t machine_ssg_register(uint16_t base, int reg) {
    ssg_chip* c = ssg_at(base);
    return c ? c->reg[reg & 0xFF] : 0xFF;
}

uint32_t machine_pcm86_fifo_bytes() { return pcm86.count; }
uint64_t machine_pcm86_frames_played() { return pcm86.frames; }
uint64_t machine_pcm86_underruns() { return pcm86.underruns; }
uint32_t machine_pcm86_bytes_lost() { return pcm86.lost; }

void machine_keyboard_set_errors(uint8_t bits) { keyboard.errors = bits & 0x38; }

void machine_pcm86_never_full(bool on) { pcm86.status_mask = on ? 0x7F : 0xFF; }

void machine_ssg_force_readback(uint16_t base, int v) {
    if (ssg_chip* c = ssg_at(base)) c->forced_readback = v;
}
