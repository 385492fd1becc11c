// The output methods: the two tables, and each method's port writes per tick.
#include <gtest/gtest.h>
#include <cstdio>
#include <set>
#include <string>
#include <tuple>
#include <vector>
#include "engine/engine.h"
#include "machine/machine.h"
#include "settings/settings.h"
#include "support/trace_reader.h"

using triple = std::tuple<int, int, int>;

// Widens the three bytes to int, so failures print numbers rather than characters. Tuples compare
// by the first channel, then the second, then the third, which the ordering test relies on. The
// level must be 0 to 255, as nothing checks it here.
static triple entry(int level) {
    const uint8_t* e = psg_level_table[level];
    return {e[0], e[1], e[2]};
}

TEST(PsgLevelTable, EveryEntryHasChannelsDescendingWithinFourBits) {
    for (int v = 0; v < 256; v++) {
        auto [a, b, c] = entry(v);
        // Bounding the first channel is enough: the next two checks hold the others at or below
        // it.
        EXPECT_LE(a, 15) << "level " << v;
        EXPECT_GE(a, b) << "level " << v;
        EXPECT_GE(b, c) << "level " << v;
    }
}

TEST(PsgLevelTable, EntriesNeverDecreaseAndHold155DistinctTriples) {
    std::set<triple> distinct;
    for (int v = 0; v < 256; v++) {
        distinct.insert(entry(v));
        if (v > 0) {
            // The order is that of the triple, not of each channel: from 0x82 to 0x83, {15, 12, 8}
            // becomes {15, 13, 0}, a rise although the last channel falls.
            EXPECT_LE(entry(v - 1), entry(v)) << "level " << v;
        }
    }
    EXPECT_EQ(distinct.size(), 155u);
}

TEST(PsgLevelTable, NamedEntries) {
    const struct { int level; triple abc; } cases[] = {
        {0x00, {0, 0, 0}},   {0x06, {6, 2, 0}},    {0x3E, {13, 9, 5}}, {0x80, {15, 12, 8}},
        {0x81, {15, 12, 8}}, {0x82, {15, 12, 8}},  {0x83, {15, 13, 0}}, {0xFE, {15, 15, 14}},
        {0xFF, {15, 15, 15}}, {0x1F, {11, 7, 0}}, {0xA5, {15, 14, 10}}, {0x5F, {15, 8, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(entry(c.level), c.abc) << "level " << c.level;
}

TEST(PwmTable, WidthsAreTheLevelsShareOfTheSamplePeriodRoundedDown) {
    // The width is count x level / 256 without the remainder: 111 x 128 / 256 is 55.5, giving 55.
    // Level 255 thus stays below the full count, 110 of 111.
    const struct { uint16_t count; int level; uint16_t width; } cases[] = {
        {111, 0, 0},   {111, 1, 0},     {111, 3, 1},     {111, 0x80, 55}, {111, 255, 110},
        {90, 255, 89}, {90, 0x80, 45},  {64673, 255, 64420}, {64673, 1, 252},
        {37, 7, 1},    {0, 255, 0},
    };
    for (const auto& c : cases) {
        pwm_table_fill(c.count);
        EXPECT_EQ(pwm_table[c.level], c.width) << "count " << c.count << " level " << c.level;
    }
    // 65535 x 255 does not fit 16 bits: the product is formed in 32.
    pwm_table_fill(65535);
    // 16,711,425 / 256 gives 65279; keeping only the low 16 bits of the product would give 255.
    EXPECT_EQ(pwm_table[255], 65279);
}

// ---- The output steps, seen on the port writes of each tick ----------------

namespace {

struct port_write {
    unsigned port, value;
    bool operator==(const port_write& o) const { return port == o.port && value == o.value; }
};

// Must stay in the namespace of port_write, where gtest finds it by argument lookup to print
// failed comparisons.
std::ostream& operator<<(std::ostream& os, const port_write& w) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "out %04x %02x", w.port, w.value);
    return os << buf;
}

// The writes of each delivered timer tick after its end of interrupt.
std::vector<std::vector<port_write>> tick_writes(const std::string& trace) {
    std::vector<std::vector<port_write>> ticks;
    for (const trace_event& e : read_trace(trace).events) {
        // For an "int" event the port field holds the interrupt number. Each timer interrupt opens
        // a new list, so a tick that writes nothing still keeps its place as an empty one.
        if (e.kind == "int" && e.port == 0x08) {
            ticks.emplace_back();
        } else if (e.kind == "out" && !ticks.empty()) {
            port_write w{e.port, e.value};
            if (!(w.port == 0 && w.value == 0x20)) ticks.back().push_back(w);
        }
    }
    return ticks;
}

// Plays 'levels' and returns the writes of their ticks.
std::vector<std::vector<port_write>> play(const char* items, uint16_t rate, int16_t method,
                                          const std::vector<uint8_t>& levels) {
    settings_reset();
    EXPECT_EQ(machine_init(items, nullptr), 0);
    fm_base_port = 0x188;
    // Linear address 0x20000 is segment 0x2000, offset 0, the pointer given to engine_start below.
    for (size_t i = 0; i < levels.size(); i++) machine_memory()[0x20000 + i] = levels[i];
    engine_set_rate(rate, method);
    std::string trace;
    engine_start(uint32_t(levels.size()), far_ptr{0x2000, 0});
    // Tracing begins after engine_start and ends before engine_stop, so the writes of starting and
    // stopping are not counted as a tick's.
    machine_trace_to_string(&trace);
    machine_time t0 = machine_now();
    machine_time period = machine_pit_ticks() * pit_count;
    // The extra half period puts the end between two ticks, so the last level's tick is not cut
    // off at the boundary.
    machine_run_until(t0 + period * levels.size() + period / 2);
    machine_trace_to_string(nullptr);
    engine_stop();
    return tick_writes(trace);
}

using writes = std::vector<port_write>;
const writes NONE = {};
// The low byte goes first, then the high byte, both to the same port: 222 becomes 0xDE, 0x00.
writes beeper(unsigned port, unsigned width) { return {{port, width & 0xFF}, {port, width >> 8}}; }
writes pwm(unsigned width) {
    writes w = {{0x77, 0x70}};
    for (const port_write& b : beeper(0x73, width)) w.push_back(b);
    return w;
}
// Each level is preceded by its register number, 8 to 10, so one tick makes six writes.
writes psg(unsigned a, unsigned b, unsigned c) {
    return {{0x188, 8}, {0x18A, a}, {0x188, 9}, {0x18A, b}, {0x188, 10}, {0x18A, c}};
}

} // namespace

TEST(OutputSteps, EachMethodWritesWhatItsRuleGives) {
    // Level 0x01 gives PWM width 111 / 256, which rounds to 0, hence no writes. At 1,996,800 Hz
    // and 22050 the count is 90, so level 0xFF gives 89. DELTA and ZERO pulses use the whole
    // count, 111 or 90 at 22050 and 222 at 11025.
    const struct {
        const char* what;
        const char* items;
        uint16_t rate;
        int16_t method;
        std::vector<uint8_t> levels;
        std::vector<writes> want;
    } cases[] = {
        {"PWM: nothing at width 0, the control word and the width otherwise",
         "bios0501=0x00", 22050, METHOD_PWM, {0x00, 0xFF, 0x80, 0x01, 0x00, 0xFF, 0xFF},
         {NONE, pwm(110), pwm(55), NONE, NONE, pwm(110), pwm(110)}},
        {"PWM at the 1,996,800 Hz clock", "bios0501=0x80", 22050, METHOD_PWM, {0xFF, 0x80},
         {pwm(89), pwm(45)}},
        {"DELTA: a pulse on every fall, none at the start, on a rise or a repeat",
         "bios0501=0x00", 22050, METHOD_DELTA, {0x80, 0x7F, 0x80, 0x80, 0x7F, 0x7F, 0x00},
         {NONE, beeper(0x73, 111), NONE, NONE, beeper(0x73, 111), NONE, beeper(0x73, 111)}},
        {"DELTA on the alias port", "bios0501=0x88", 22050, METHOD_DELTA, {0x10, 0x0F},
         {NONE, beeper(0x3FDB, 90)}},
        {"ZERO: a pulse above 0x80 only", "bios0501=0x00", 11025, METHOD_ZERO,
         {0x80, 0x81, 0x00, 0xFF, 0xFF, 0x7F},
         {NONE, beeper(0x73, 222), NONE, beeper(0x73, 222), beeper(0x73, 222), NONE}},
        {"PSG: the table's triple at every tick", "bios0501=0x00", 11025, METHOD_PSG,
         {0x00, 0x80, 0x81, 0x82, 0xFF, 0x06, 0x06},
         {psg(0, 0, 0), psg(15, 12, 8), psg(15, 12, 8), psg(15, 12, 8), psg(15, 15, 15),
          psg(6, 2, 0), psg(6, 2, 0)}},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<port_write>> got = play(c.items, c.rate, c.method, c.levels);
        // Further ticks are allowed, but fewer would make got[k] read past the end, so this stops
        // the test.
        ASSERT_GE(got.size(), c.want.size()) << c.what;
        for (size_t k = 0; k < c.want.size(); k++)
            EXPECT_EQ(got[k], c.want[k]) << c.what << ", tick " << k + 1;
    }
}
