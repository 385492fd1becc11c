// Intel 8253: OUT is computed from each counter's load time when asked; an
// event is kept only for the next edge that a listener watches.
#include "machine/pit.h"
#include "machine/scheduler.h"

pit_state pit;
static pit_lines lines_;
static pit_watch watch_[3];
// A mode 0 rise the listener was promised; a time not after clock_now (0 at
// reset) is none, or one that has come true.
static machine_time promised_[3];

// Mode 3, count N (datasheet: high for ceil(N/2) clocks, low for floor(N/2)):
//
//   count written  load                          N clocks
//        |          |<---- ceil(N/2) ---->|<-- floor(N/2) -->|
//   OUT  ‾‾‾‾‾‾‾‾‾‾‾‾‾‾‾‾‾‾‾‾‾‾‾‾‾‾‾‾‾‾‾‾‾‾|__________________|‾‾‾‾ ...
//
// Mode 0, count N: OUT low from the control word or count; high N clocks
// after the load, that is N + 1 clocks after the write; stays high.

// Each write and event goes through a few of the helpers below, their cheap
// cases (not counting, mode 0) inline. Without always_inline /beep costs 3.6%
// more instructions, which would take it more than 5% past its bound
// (bench/callgrind_figures.sh); the periodic modes' arithmetic is left to the
// compiler (out of line by hand it saved nothing).
#define PIT_INLINE [[gnu::always_inline]] static inline

PIT_INLINE machine_time next_clock(machine_time t) { return (t / clock_pit_ticks + 1) * clock_pit_ticks; }

static uint32_t high_clocks(uint32_t n) { return (n + 1) / 2; }

PIT_INLINE uint32_t decode_count(const pit_counter& c, uint16_t raw) {
    if (!c.bcd) return raw == 0 ? 65536 : raw;
    uint32_t v = ((raw >> 12) & 15) * 1000 + ((raw >> 8) & 15) * 100 + ((raw >> 4) & 15) * 10 + (raw & 15);
    return v == 0 ? 10000 : v;
}

// OUT at 't' >= c.base in modes 2, 3 and 4.
static bool out_counting(const pit_counter& c, machine_time t) {
    switch (c.mode) {
    case 4: return t < c.end || t >= c.end + clock_pit_ticks;
    case 2: {
        if (c.n < 2) return true;
        machine_time m = (t - c.base) / clock_pit_ticks;
        return m % c.n != c.n - 1;
    }
    case 3: {
        machine_time m = (t - c.base) / clock_pit_ticks;
        return m % c.n < high_clocks(c.n);
    }
    }
    return true;
}

// OUT at 't'. Modes 0 and 4 compare times rather than divide: OUT changes
// only at the count's end. In mode 0 a count written but not yet loaded
// reads low, as before its end.
PIT_INLINE bool out_at(const pit_counter& c, machine_time t) {
    if (c.mode == 0) return t >= c.end;
    if (!c.counting) return c.out;
    if (t < c.base) return true; // written, not yet loaded
    return out_counting(c, t);
}

bool pit_out(int i, machine_time t) { return out_at(pit.c[i], t); }

// The first time after 't' at which OUT changes in modes 2, 3 and 4, NEVER
// when it will not.
static machine_time next_edge_counting(const pit_counter& c, machine_time t) {
    machine_time T = clock_pit_ticks;
    machine_time from = t < c.base ? c.base : t;
    switch (c.mode) {
    case 4: {
        if (c.end > t) return c.end;
        return c.end + T > t ? c.end + T : NEVER;
    }
    case 2: {
        if (c.n < 2) return NEVER;
        machine_time m = (from - c.base) / T; // the clock period 'from' lies in
        machine_time cycle = c.base + (m / c.n) * c.n * T;
        machine_time low = cycle + (c.n - 1) * T;
        return low > t ? low : cycle + c.n * T;
    }
    case 3: {
        uint32_t h = high_clocks(c.n);
        if (h == c.n) return NEVER;
        machine_time m = (from - c.base) / T;
        machine_time cycle = c.base + (m / c.n) * c.n * T;
        machine_time fall = cycle + h * T;
        return fall > t ? fall : cycle + c.n * T;
    }
    }
    return NEVER;
}

// The first time after 't' at which OUT changes, NEVER when it will not.
PIT_INLINE machine_time next_edge(const pit_counter& c, machine_time t) {
    if (!c.counting) return NEVER;
    if (c.mode == 0) return c.end > t ? c.end : NEVER; // one edge, at the terminal count
    return next_edge_counting(c, t);
}

static bool is_rising(const pit_counter& c, machine_time e) { return e > 0 && !out_at(c, e - 1) && out_at(c, e); }

// The next edge after 't' that needs an event: any edge while a waiting
// count may be taken there, else the edges the listener watches.
PIT_INLINE machine_time next_event(int i, machine_time t) {
    const pit_counter& c = pit.c[i];
    if (!c.counting || (!c.reload && watch_[i] == PIT_WATCH_NONE)) return NEVER;
    machine_time e = next_edge(c, t);
    if (!c.reload && watch_[i] == PIT_WATCH_RISING)
        while (e != NEVER && !is_rising(c, e)) e = next_edge(c, e);
    return e;
}

// Takes back a promise that has not come true yet (one that has is the
// listener's to settle). Every write to the counter and every change of its
// watch comes here first.
PIT_INLINE void withdraw(int i) {
    if (promised_[i] > clock_now) {
        promised_[i] = 0;
        lines_.promise[i](NEVER);
    }
}

// A counter in mode 0 whose listener takes promises holds no event: the
// control word that set the mode emptied its slot, and its one edge goes
// to the listener.
PIT_INLINE bool may_hold_event(int i) { return pit.c[i].mode != 0 || !lines_.promise[i]; }

// Mode 0's rise at 'e' (NEVER: none), to a listener that takes promises,
// else as an event.
PIT_INLINE void mode0_rise(int i, machine_time e) {
    if (lines_.promise[i]) {
        if (e == NEVER) return;
        promised_[i] = e;
        return lines_.promise[i](e);
    }
    schedule(event_slot(EV_PIT0 + i), e);
}

PIT_INLINE void reschedule(int i) {
    machine_time e = next_event(i, clock_now);
    const pit_counter& c = pit.c[i];
    if (c.mode == 0 && c.counting) return mode0_rise(i, e);
    schedule(event_slot(EV_PIT0 + i), e);
}

void pit_set_watch(int i, pit_watch w) {
    withdraw(i);
    watch_[i] = w;
    reschedule(i);
}

// A waiting count of mode 2 or 3 is taken at edge 'e': mode 3 at the end of
// either half-cycle, starting the half that the edge begins; mode 2 at the
// end of its period.
static void take_reload(pit_counter& c, machine_time e, bool rising) {
    if (c.mode == 2 && !rising) return;
    c.n = c.reload_n;
    c.reload = false;
    c.base = rising ? e : e - high_clocks(c.n) * clock_pit_ticks;
}

PIT_INLINE void output_changed(int i, machine_time t, bool level) { lines_.out[i](t, level); }

// Any edge: a waiting count may be taken there, and OUT may go either way.
static void any_edge(int i, machine_time t) {
    pit_counter& c = pit.c[i];
    bool before = out_at(c, t - 1);
    bool after = out_at(c, t);
    if (c.reload && before != after) {
        take_reload(c, t, after);
        after = out_at(c, t);
    }
    if (before != after) output_changed(i, t, after);
    schedule(event_slot(EV_PIT0 + i), next_event(i, t)); // from here on, edges after 't'
}

// The next event is set before the listener hears of the edge, so that its
// call comes last.
PIT_INLINE void event_at(int i, machine_time t) {
    pit_counter& c = pit.c[i];
    if (c.counting && !c.reload) {
        if (watch_[i] == PIT_WATCH_RISING && (c.mode == 2 || c.mode == 3) && c.n >= 2) {
            // The usual tick: a watched rising edge of a periodic mode, the
            // next one a whole period later.
            schedule(event_slot(EV_PIT0 + i), t + c.n * clock_pit_ticks);
            return output_changed(i, t, true);
        }
        if (c.mode == 0 && t == c.end) {
            // Mode 0's terminal count, to a listener that takes no promises:
            // OUT rises and stays high, so no edge follows.
            schedule(event_slot(EV_PIT0 + i), NEVER);
            return output_changed(i, t, true);
        }
    }
    any_edge(i, t);
}

void pit_event(int i, machine_time t) { event_at(i, t); }
template <int I> void pit_event_of(machine_time t) { event_at(I, t); }
template void pit_event_of<0>(machine_time);
template void pit_event_of<1>(machine_time);
template void pit_event_of<2>(machine_time);

// A complete count in modes 2, 3 (and 1, 5, which never start).
static void complete_periodic(int i, uint32_t n) {
    pit_counter& c = pit.c[i];
    bool was = out_at(c, clock_now);
    if (c.mode == 2 || c.mode == 3) {
        if (!c.counting) {
            c.n = n;
            c.base = next_clock(clock_now);
            c.counting = true;
        } else {
            c.reload = true;
            c.reload_n = n;
        }
    } else {
        // Modes 1 and 5 wait for a GATE trigger that never comes.
        c.n = n;
    }
    bool now = out_at(c, clock_now);
    if (was != now) output_changed(i, clock_now, now);
    reschedule(i);
}

PIT_INLINE void complete_count(int i, uint16_t raw) {
    pit_counter& c = pit.c[i];
    uint32_t n = decode_count(c, raw);
    if (c.mode != 0 && c.mode != 4) return complete_periodic(i, n);
    withdraw(i);
    // Any new count is loaded at the next clock. (No count waits for a
    // reload in these modes.)
    bool was = out_at(c, clock_now);
    c.n = n;
    c.base = next_clock(clock_now);
    c.end = c.base + n * clock_pit_ticks;
    c.counting = true;
    if (c.mode == 0) {
        // OUT low at once, high at the count's end.
        if (was) output_changed(i, clock_now, false);
        return mode0_rise(i, watch_[i] == PIT_WATCH_NONE ? NEVER : c.end);
    }
    // Mode 4: OUT high until the count's end, where it falls, rising a
    // clock later.
    if (!was) output_changed(i, clock_now, true);
    machine_time e = c.end;
    if (watch_[i] == PIT_WATCH_NONE)
        e = NEVER;
    else if (watch_[i] == PIT_WATCH_RISING)
        e += clock_pit_ticks;
    schedule(event_slot(EV_PIT0 + i), e);
}

// 'out' and mode 0's 'end' stand for OUT while the counter is not counting,
// and each way into that state (the control word, mode 0's first byte) sets
// them: a count write need not freeze OUT first.
PIT_INLINE void write_count(int i, uint8_t v) {
    pit_counter& c = pit.c[i];
    if (c.msb_next) { // RL = 3's second byte
        c.msb_next = false;
        return complete_count(i, uint16_t(c.lsb | (v << 8)));
    }
    if (c.rl == 1) return complete_count(i, v);
    if (c.rl == 2) return complete_count(i, uint16_t(v << 8));
    c.lsb = v;
    c.msb_next = true;
    if (c.mode == 0 && c.end != NEVER) {
        // Datasheet, mode 0: writing the first byte disables counting and
        // sets OUT low at once. A counter already stopped with OUT low
        // (the control word's state) has nothing to change, and no event.
        withdraw(i);
        if (may_hold_event(i)) schedule(event_slot(EV_PIT0 + i), NEVER); // not counting: no edge
        bool was = out_at(c, clock_now);
        c.counting = false;
        c.end = NEVER;
        if (was) output_changed(i, clock_now, false);
    }
}

void pit_write_count(int i, uint8_t v) { write_count(i, v); }
template <int I> void pit_write_count_of(uint8_t v) { write_count(I, v); }
template void pit_write_count_of<0>(uint8_t);
template void pit_write_count_of<1>(uint8_t);
template void pit_write_count_of<2>(uint8_t);

// The value of CE now. Mode 3 is approximate: the 8253 counts each half-cycle
// down by two, which is shown as such from the count in use.
static uint16_t current_count(int i) {
    const pit_counter& c = pit.c[i];
    if (!c.counting || clock_now < c.base) return uint16_t(c.n);
    machine_time m = (clock_now - c.base) / clock_pit_ticks;
    uint32_t v;
    switch (c.mode) {
    case 2: v = c.n - uint32_t(m % c.n); break;
    case 3: {
        uint32_t phase = uint32_t(m % c.n), h = high_clocks(c.n);
        uint32_t in_half = phase < h ? phase : phase - h;
        v = c.n - ((2 * in_half) % c.n);
        break;
    }
    default: v = uint32_t((c.n - m) & 0xFFFF); break;
    }
    return uint16_t(v);
}

static void latch(int i) {
    pit_counter& c = pit.c[i];
    if (c.latched) return;
    c.latch = current_count(i);
    c.latched = true;
    c.latch_msb_next = c.rl == 2;
}

// Each control word's fields, from its bits 5-0.
static constexpr struct control_table {
    pit_control_fields f[64];
    constexpr control_table() : f{} {
        for (int v = 0; v < 64; v++) {
            uint8_t rl = uint8_t(v >> 4), mode = uint8_t((v >> 1) & 7);
            if (mode >= 6) mode = uint8_t(mode - 4); // 110 and 111 are modes 2 and 3
            f[v] = {mode, rl, bool(v & 1), rl == 2};
        }
    }
} CONTROL;

PIT_INLINE void write_control(int i, uint8_t v) {
    pit_counter& c = pit.c[i];
    uint8_t rl = (v >> 4) & 3;
    if (rl == 0) return latch(i); // counter latch command
    withdraw(i);
    bool was = out_at(c, clock_now);
    // From here the counter is not counting: no edge. (The slot is emptied
    // first, so that the listener's call below comes last.)
    if (may_hold_event(i)) schedule(event_slot(EV_PIT0 + i), NEVER);
    // The new state field by field. Those left as they were are read only
    // after a write sets them: 'lsb' after the first byte, the latch's after
    // a latch command, 'base' and 'reload_n' while counting or reloading.
    static_cast<pit_control_fields&>(c) = CONTROL.f[v & 0x3F];
    c.msb_next = false;
    c.latched = false;
    c.counting = false;
    c.reload = false;
    c.out = c.mode != 0; // datasheet: the control word sets OUT low in mode 0, high otherwise
    c.end = NEVER;
    c.n = 65536;
    if (was != c.out) output_changed(i, clock_now, c.out);
}

// Each counter's own copy, with its state at a fixed place.
void pit_write_control(uint8_t v) {
    switch (v >> 6) {
    case 0: return write_control(0, v);
    case 1: return write_control(1, v);
    case 2: return write_control(2, v);
    default: return; // illegal on the 8253 (the 8254's read-back)
    }
}

uint8_t pit_read_count(int port_index) {
    pit_counter& c = pit.c[port_index];
    uint16_t v;
    bool msb;
    if (c.latched) {
        v = c.latch;
        msb = c.latch_msb_next;
        if (c.rl == 3 && !msb) {
            c.latch_msb_next = true;
        } else {
            c.latched = false;
        }
    } else {
        v = current_count(port_index);
        msb = c.read_msb_next;
        if (c.rl == 3) c.read_msb_next = !c.read_msb_next;
    }
    return msb ? uint8_t(v >> 8) : uint8_t(v);
}

void pit_reset(uint8_t bios_flag, const pit_lines& lines, const pit_watch (&watch)[3]) {
    lines_ = lines;
    for (int i = 0; i < 3; i++) {
        watch_[i] = watch[i];
        promised_[i] = 0;
    }
    pit = {};
    for (pit_counter& c : pit.c) {
        c.mode = 0;
        c.rl = 3;
        c.n = 65536;
        c.out = true;
    }
    pit_counter& beep = pit.c[1];
    beep.mode = 3;
    beep.n = (bios_flag & 0x80) ? 998 : 1229;
    beep.counting = true;
    beep.base = 0;
    for (int i = 0; i < 3; i++) reschedule(i);
}
