// LURVIK_MACHINE and LURVIK_KEYS: items, presets, and refusals that leave the machine as it was.
#include <gtest/gtest.h>
#include <string>
#include "machine/config.h"
#include "machine/machine.h"
#include "platform/farmem.h"
#include "platform/ports.h"
#include "support/machine_fixture.h"

namespace {

// Turns the texts of the two settings into a machine configuration and a key script, and checks
// the result at two levels. The fixture's tests boot a machine and read back its configuration,
// memory, far heap or keys, while ConfigParsers calls parse_machine_items and parse_keys directly,
// with no machine. The table-driven tests boot again for every row, so a row never builds on the
// one before it. The refusal test calls machine_init on top of a booted machine, because what it
// checks is the state that survives.
struct MachineConfig : MachineTest {};

// There is no boot call here, so the test sees whatever state the fixture's set-up leaves. The
// heap's 491520 bytes are 480 KiB.
TEST_F(MachineConfig, DefaultIsAPc9821WithBothBoards) {
    const machine_config& c = machine_configuration();
    EXPECT_EQ(c.pcm86_id, 0x40);
    EXPECT_EQ(c.fm_base[0], 0x188);
    EXPECT_EQ(c.fm_base[1], 0);
    EXPECT_EQ(c.bios0501, 0x00);
    EXPECT_EQ(c.far_heap, 491520u);
}

TEST_F(MachineConfig, ItemsAndPresets) {
    // An item that is off reads back as -1 for pcm86 and as 0 for an FM base, so pcm86 is a signed
    // int.
    struct item_case {
        const char* items;
        int pcm86;
        uint16_t fm0, fm1;
        uint8_t bios;
        uint32_t heap;
    };
    // Items apply from left to right over the defaults: "pc9801-26,pc9821" ends with pcm86 back at
    // 0x40, and "pc9801-beep,farheap=100000" keeps the preset except for the heap. Numbers may be
    // decimal or hex (136 is 0x88), and case does not matter.
    const item_case cases[] = {
        {"", 0x40, 0x188, 0, 0x00, 491520},
        {"pcm86=off", -1, 0x188, 0, 0x00, 491520},
        {"pcm86=0x5f,fm=0x288", 0x5F, 0x288, 0, 0x00, 491520},
        {"fm=off,bios0501=0x80", 0x40, 0, 0, 0x80, 491520},
        {"fm=0x88+0x188", 0x40, 0x88, 0x188, 0x00, 491520},
        {"farheap=65536", 0x40, 0x188, 0, 0x00, 65536},
        {"farheap=0x90000", 0x40, 0x188, 0, 0x00, 0x90000},
        {"bios0501=136", 0x40, 0x188, 0, 0x88, 491520},
        {"pc9801-beep", -1, 0, 0, 0x80, 491520},
        {"pc9801-26", -1, 0x188, 0, 0x00, 491520},
        {"pc9801-beep,farheap=100000", -1, 0, 0, 0x80, 100000},
        {"PCM86=OFF,FM=0X288", -1, 0x288, 0, 0x00, 491520},
        {"pc9801-26,pc9821", 0x40, 0x188, 0, 0x00, 491520},
    };
    for (const item_case& c : cases) {
        // Every boot has to start from the defaults: the row with bios0501=0x80 is followed by one
        // that expects 0x00.
        boot(c.items);
        const machine_config& m = machine_configuration();
        EXPECT_EQ(m.pcm86_id, c.pcm86) << c.items;
        EXPECT_EQ(m.fm_base[0], c.fm0) << c.items;
        EXPECT_EQ(m.fm_base[1], c.fm1) << c.items;
        EXPECT_EQ(m.bios0501, c.bios) << c.items;
        EXPECT_EQ(m.far_heap, c.heap) << c.items;
    }
}

// A bad item: one line on stderr naming the variable and the item, status 2,
// and the machine that ran before is still there.
TEST_F(MachineConfig, BadItemsAreRefusedAndTouchNothing) {
    // Exactly one of items and keys is set in a row, so the refusal can come from one variable
    // only. An empty item has no text to quote, so its rows look for the words "empty item".
    struct bad_case {
        const char* items;
        const char* keys;
        const char* variable;
        const char* item;
    };
    const bad_case cases[] = {
        {"fm=0x300", nullptr, "LURVIK_MACHINE", "fm=0x300"},
        {"pcm86=0x100", nullptr, "LURVIK_MACHINE", "pcm86=0x100"},
        {"pcm86=on", nullptr, "LURVIK_MACHINE", "pcm86=on"},
        {"analog=on", nullptr, "LURVIK_MACHINE", "analog=on"},
        {"bios0501=", nullptr, "LURVIK_MACHINE", "bios0501="},
        {"farheap=589825", nullptr, "LURVIK_MACHINE", "farheap=589825"},
        {"farheap=-1", nullptr, "LURVIK_MACHINE", "farheap=-1"},
        {"pc9801-beep,nosuch", nullptr, "LURVIK_MACHINE", "nosuch"},
        {"fm=0x188+0x188", nullptr, "LURVIK_MACHINE", "fm=0x188+0x188"},
        {"fm=0x188,", nullptr, "LURVIK_MACHINE", "empty item"},
        {",fm=0x188", nullptr, "LURVIK_MACHINE", "empty item"},
        {"pcm86=off,,fm=off", nullptr, "LURVIK_MACHINE", "empty item"},
        {",", nullptr, "LURVIK_MACHINE", "empty item"},
        {nullptr, "1:S,", "LURVIK_KEYS", "empty item"},
        {nullptr, ",1:S", "LURVIK_KEYS", "empty item"},
        {nullptr, "1:S,,2:Q", "LURVIK_KEYS", "empty item"},
        {nullptr, "1.5:Q,x:S", "LURVIK_KEYS", "x:S"},
        {nullptr, "1.5", "LURVIK_KEYS", "1.5"},
        {nullptr, "2:NOSUCHKEY", "LURVIK_KEYS", "2:NOSUCHKEY"},
        {nullptr, "2:0x100", "LURVIK_KEYS", "2:0x100"},
        {nullptr, "-1:S", "LURVIK_KEYS", "-1:S"},
    };
    for (const bad_case& c : cases) {
        // These values differ from the defaults (pcm86 -1 against 0x40, the byte at 0x501 0x80
        // against 0x00), so a refusal that reset the machine would show.
        boot("pc9801-beep,farheap=4096");
        // Held across the refused call: a heap built anew would report 4096 bytes free, not 3072.
        far_ptr held = farmalloc(1024);
        ::testing::internal::CaptureStderr();
        int status = machine_init(c.items, c.keys);
        std::string err = ::testing::internal::GetCapturedStderr();
        // One of these two pointers is null; gtest's message stream prints it as "(null)".
        EXPECT_EQ(status, 2) << c.items << c.keys;
        EXPECT_NE(err.find(c.variable), std::string::npos) << err;
        EXPECT_NE(err.find(c.item), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(machine_configuration().pcm86_id, -1);
        EXPECT_EQ(peekb(0, 0x501), 0x80);
        EXPECT_EQ(farcoreleft(), 4096u - 1024u); // the block is still held
        farfree(held);
    }
}

// The parsers alone: an empty item is named as such, whatever comes after it;
// a bad item before it is named first.
TEST(ConfigParsers, EmptyItemsNamedPlainly) {
    struct error_case {
        const char* text;
        bool keys;
        const char* error;
    };
    // Errors are compared whole. In "nosuch,," the bad item comes first and is the one named; in
    // "fm=0x188+" the plus belongs to the item, so nothing there counts as empty.
    const error_case cases[] = {
        {"pcm86=off,", false, "LURVIK_MACHINE: empty item (two commas, or a comma at an end)"},
        {",,", false, "LURVIK_MACHINE: empty item (two commas, or a comma at an end)"},
        {"nosuch,,", false, "LURVIK_MACHINE: cannot use the item \"nosuch\""},
        {"fm=0x188+", false, "LURVIK_MACHINE: cannot use the item \"fm=0x188+\""},
        {"1:S,,x", true, "LURVIK_KEYS: empty item (two commas, or a comma at an end)"},
        {",", true, "LURVIK_KEYS: empty item (two commas, or a comma at an end)"},
        {"1:,", true, "LURVIK_KEYS: cannot use the item \"1:\""},
    };
    for (const error_case& c : cases) {
        std::string error;
        machine_config m;
        std::vector<script_item> k;
        bool ok = c.keys ? parse_keys(c.text, &k, &error) : parse_machine_items(c.text, &m, &error);
        EXPECT_FALSE(ok) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    // The cast gives both elements the type const char*; a bare nullptr would keep the list's type
    // from being deduced.
    for (const char* unset : {(const char*)nullptr, ""}) {
        std::string error;
        machine_config m{};
        // Starts with an entry, so that the empty result below proves parse_keys cleared it.
        std::vector<script_item> k = {{1, 2}};
        EXPECT_TRUE(parse_machine_items(unset, &m, &error));
        EXPECT_EQ(m.pcm86_id, default_machine().pcm86_id);
        EXPECT_TRUE(parse_keys(unset, &k, &error));
        EXPECT_TRUE(k.empty());
        EXPECT_EQ(error, "");
    }
}

// Key names give the PC-98 keyboard's codes.
TEST_F(MachineConfig, KeyNames) {
    struct key_case {
        const char* key;
        int code;
    };
    // A digit is a key's name, not its code: "0" gives 0x0A. A raw code is written in hex, as in
    // "0x3a".
    const key_case cases[] = {
        {"ESC", 0x00}, {"1", 0x01},    {"9", 0x09},      {"0", 0x0A},     {"Q", 0x10},  {"p", 0x19},
        {"A", 0x1D},   {"S", 0x1E},    {"L", 0x25},      {"Z", 0x29},     {"M", 0x2F},  {"SPACE", 0x34},
        {"RETURN", 0x1C}, {"STOP", 0x60}, {"CTRL", 0x74}, {"0x3a", 0x3A}, {"f1", 0x62},
    };
    for (const key_case& c : cases) {
        std::string keys = std::string("0.01:") + c.key;
        boot(nullptr, keys.c_str());
        // The key is due at 0.01 s, so by half a second it is waiting to be popped.
        machine_run_until(seconds_to_ticks(0.5));
        EXPECT_EQ(machine_bios_key_pop(), c.code) << c.key;
    }
}

} // namespace
