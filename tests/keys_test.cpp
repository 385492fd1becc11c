// The keyboard hook: the handler's port sequence, its error path, the flags, and the vector pair.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "keys/keys.h"
#include "machine/machine.h"
#include "platform/ports.h"
#include "settings/settings.h"
#include "support/trace_reader.h"

namespace {

// The trace lines from the first delivered keyboard interrupt on, without
// their times, each field after one space: "in 0043 07".
std::vector<std::string> from_first_key_interrupt(const std::string& trace) {
    std::vector<std::string> out;
    bool started = false;
    for (const trace_event& e : read_trace(trace).events) {
        std::string op = e.op;
        if (e.kind == "in") op.erase(2, 1); // "in  0043 07": the padding to the width of "out"
        if (op == "int 09") started = true;
        if (started) out.push_back(op);
    }
    return out;
}

struct KeyHook : testing::Test {
    std::string trace;
    void SetUp() override {
        ASSERT_EQ(machine_init(nullptr, nullptr), 0);
        settings_reset();
        machine_trace_to_string(&trace);
        key_hook_install();
        enable();
    }
    void TearDown() override {
        key_hook_remove();
        machine_trace_to_string(nullptr);
    }
    // Lets a pushed byte arrive and its interrupt be taken.
    void run_a_little() { machine_run_until(machine_now() + seconds_to_ticks(0.01)); }
};

TEST_F(KeyHook, EachCodeIsReadWithTheCommandFirstAndOnlyStopAndSSetAFlag) {
    const struct {
        uint8_t code;
        int stop, skip;
    } cases[] = {
        {0x60, 1, 0}, // STOP pressed
        {0x1E, 0, 1}, // S pressed
        {0xE0, 0, 0}, // STOP released
        {0x9E, 0, 0}, // S released
        {0x1C, 0, 0}, // RETURN
        {0x00, 0, 0}, // ESC
        {0x1F, 0, 0}, // D, next to S
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << std::hex << int(c.code));
        stop_requested = 0;
        skip_requested = 0;
        trace.clear();
        machine_keyboard_push(c.code);
        run_a_little();
        EXPECT_EQ(stop_requested, c.stop);
        EXPECT_EQ(skip_requested, c.skip);

        std::vector<std::string> seen = from_first_key_interrupt(trace);
        ASSERT_GE(seen.size(), 5u) << trace;
        char code_read[16];
        std::snprintf(code_read, sizeof code_read, "in 0041 %02x", c.code);
        EXPECT_EQ(seen[0], "int 09");
        EXPECT_EQ(seen[1].substr(0, 7), "in 0043");
        EXPECT_EQ(seen[2], "out 0043 16");
        EXPECT_EQ(seen[3], code_read);
        EXPECT_EQ(seen[4], "out 0000 20");
        EXPECT_EQ(machine_pic_in_service() & 0x02, 0) << "the end of interrupt was not taken";
    }
    // Nothing was chained to the system's handler: its key buffer stays empty.
    EXPECT_EQ(machine_bios_key_count(), 0);
}

TEST_F(KeyHook, AReceiveErrorDropsTheInterruptWithoutReadingTheCode) {
    for (uint8_t bits : {uint8_t(0x08), uint8_t(0x10), uint8_t(0x20), uint8_t(0x38)}) {
        SCOPED_TRACE(testing::Message() << "error bits " << std::hex << int(bits));
        // A fresh machine each time: the unread byte would hold back the next.
        TearDown();
        SetUp();
        trace.clear();
        machine_keyboard_set_errors(bits);
        machine_keyboard_push(0x60);
        run_a_little();
        machine_keyboard_set_errors(0);
        EXPECT_EQ(stop_requested, 0);

        std::vector<std::string> seen = from_first_key_interrupt(trace);
        ASSERT_GE(seen.size(), 3u) << trace;
        EXPECT_EQ(seen[0], "int 09");
        unsigned status = 0;
        ASSERT_EQ(std::sscanf(seen[1].c_str(), "in 0043 %x", &status), 1) << seen[1];
        EXPECT_NE(status & 0x38, 0u);
        EXPECT_EQ(seen[2], "out 0000 20");
        for (const std::string& s : seen) {
            EXPECT_NE(s, "out 0043 16");
            EXPECT_NE(s.substr(0, 7), "in 0041");
        }
    }
}

TEST_F(KeyHook, RepeatedCodesLeaveTheFlagAtOne) {
    for (uint8_t code : {uint8_t(0x1E), uint8_t(0x9E), uint8_t(0x1E), uint8_t(0x60), uint8_t(0x60)}) {
        machine_keyboard_push(code);
        run_a_little();
    }
    EXPECT_EQ(skip_requested, 1);
    EXPECT_EQ(stop_requested, 1);
}

TEST(KeyHookVector, RemoveGivesBackExactlyWhatInstallFound) {
    ASSERT_EQ(machine_init(nullptr, nullptr), 0);
    isr_t system_handler = dos_getvect(0x09);
    ASSERT_NE(system_handler, nullptr);
    key_hook_install();
    EXPECT_EQ(dos_getvect(0x09), key_isr);
    EXPECT_EQ(old_key_vector, system_handler);
    key_hook_remove();
    EXPECT_EQ(dos_getvect(0x09), system_handler);

    // A vector someone else had put in place comes back just as well.
    isr_t other = [] {};
    dos_setvect(0x09, other);
    key_hook_install();
    key_hook_remove();
    EXPECT_EQ(dos_getvect(0x09), other);
    dos_setvect(0x09, system_handler);
}

} // namespace
