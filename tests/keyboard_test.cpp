// The 8251 keyboard interface, scripted keys from LURVIK_KEYS, and the system's key buffer.
#include <gtest/gtest.h>
#include <csignal>
#include <vector>
#include "machine/machine.h"
#include "platform/ports.h"
#include "support/machine_fixture.h"

namespace {

struct received {
    machine_time time;
    uint8_t code;
};
std::vector<received> got;

// The program's handler, as the stop and skip keys install it.
void program_key_isr() {
    machine_time entered = machine_now();
    uint8_t status = inp(0x43);
    if ((status & 0x38) == 0) {
        outp(0x43, 0x16);
        got.push_back({entered, inp(0x41)});
    }
    outp(0x00, 0x20);
}

struct Keyboard : MachineTest {
    void SetUp() override {
        MachineTest::SetUp();
        got.clear();
    }
};

TEST_F(Keyboard, ReceiverReadyWhileAByteWaits) {
    disable();
    EXPECT_EQ(inp(0x43) & 0x02, 0);
    machine_keyboard_push(0x1E);
    inp(0x5F); // the byte arrives at the next access
    EXPECT_EQ(inp(0x43) & 0x02, 0x02);
    EXPECT_EQ(machine_pic_requests() & 0x02, 0x02);
    EXPECT_EQ(inp(0x41), 0x1E);
    EXPECT_EQ(inp(0x43) & 0x02, 0);
}

// The error bits show in the status until command 0x16 resets them.
TEST_F(Keyboard, ErrorBitsAndTheResetCommand) {
    const uint8_t bits[] = {0x08, 0x10, 0x20, 0x38};
    for (uint8_t b : bits) {
        boot();
        machine_keyboard_set_errors(b);
        EXPECT_EQ(inp(0x43) & 0x38, b);
        outp(0x43, 0x16);
        EXPECT_EQ(inp(0x43) & 0x38, 0) << int(b);
    }
}

TEST_F(Keyboard, ProgramHandlerDropsAnInterruptWithErrors) {
    dos_setvect(0x09, program_key_isr);
    machine_keyboard_set_errors(0x10);
    machine_keyboard_push(0x60);
    inp(0x5F);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(inp(0x43) & 0x02, 0x02); // the byte was left unread
}

// The keyboard sends the next byte only after the previous one was read.
TEST_F(Keyboard, QueuedBytesArriveOneAtATime) {
    dos_setvect(0x09, program_key_isr);
    machine_keyboard_push(0x1E);
    machine_keyboard_push(0x9E);
    machine_keyboard_push(0x60);
    machine_run_until(seconds_to_ticks(0.1));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].code, 0x1E);
    EXPECT_EQ(got[1].code, 0x9E);
    EXPECT_EQ(got[2].code, 0x60);
    // each after the read of the one before (the handler reads with its third access)
    EXPECT_GE(got[1].time - got[0].time, KEYBOARD_BYTE_GAP);
    EXPECT_LT(got[1].time - got[0].time, KEYBOARD_BYTE_GAP + 10 * machine_io_ticks());
}

TEST_F(Keyboard, ScriptedKeyReachesTheInstalledHandler) {
    boot(nullptr, "0.5:S,0.25:stop,0.75:0x1c");
    dos_setvect(0x09, program_key_isr);
    machine_run_until(seconds_to_ticks(1.0));
    ASSERT_EQ(got.size(), 6u);
    const uint8_t codes[] = {0x60, 0xE0, 0x1E, 0x9E, 0x1C, 0x9C};
    const double at[] = {0.25, 0.35, 0.5, 0.6, 0.75, 0.85};
    for (size_t i = 0; i < 6; i++) {
        EXPECT_EQ(got[i].code, codes[i]) << i;
        EXPECT_EQ(got[i].time, seconds_to_ticks(at[i])) << i;
    }
}

TEST_F(Keyboard, ScriptedKeysFillTheBiosBufferWithMakeCodes) {
    boot(nullptr, "0.1:A,0.2:esc,0.3:Z,0.4:space,0.5:1,0.6:0");
    machine_run_until(seconds_to_ticks(1.0));
    const int want[] = {0x1D, 0x00, 0x29, 0x34, 0x01, 0x0A};
    ASSERT_EQ(machine_bios_key_count(), 6);
    for (int code : want) EXPECT_EQ(machine_bios_key_pop(), code);
    EXPECT_EQ(machine_bios_key_pop(), -1);
}

TEST_F(Keyboard, BiosBufferKeepsSixteen) {
    for (int i = 0; i < 20; i++) machine_keyboard_push(uint8_t(0x10 + i));
    machine_run_until(seconds_to_ticks(0.5));
    EXPECT_EQ(machine_bios_key_count(), 16);
    EXPECT_EQ(machine_bios_key_pop(), 0x10);
}

// While the program's handler holds vector 09h nothing reaches the buffer.
TEST_F(Keyboard, ProgramHandlerKeepsKeysFromTheBuffer) {
    boot(nullptr, "0.1:A,0.2:S");
    dos_setvect(0x09, program_key_isr);
    machine_run_until(seconds_to_ticks(1.0));
    EXPECT_EQ(machine_bios_key_count(), 0);
    EXPECT_EQ(got.size(), 4u);
}

volatile std::sig_atomic_t sigints;
machine_time sigint_at;
void on_sigint(int) {
    sigints = sigints + 1;
    sigint_at = machine_now();
}

TEST_F(Keyboard, ScriptedCtrlCRaisesSigint) {
    boot(nullptr, "1.5:ctrl-c");
    sigints = 0;
    auto old = std::signal(SIGINT, on_sigint);
    machine_run_until(seconds_to_ticks(1.0));
    EXPECT_EQ(sigints, 0);
    machine_run_until(seconds_to_ticks(2.0));
    std::signal(SIGINT, old);
    EXPECT_EQ(sigints, 1);
    EXPECT_EQ(sigint_at, seconds_to_ticks(1.5));
}

bool vector9_program = false;
int vector9_calls = 0;
void on_vector9(bool program) {
    vector9_program = program;
    vector9_calls++;
}

TEST_F(Keyboard, Vector9ListenerHearsHandOvers) {
    vector9_calls = 0;
    machine_set_vector9_listener(on_vector9);
    isr_t system = dos_getvect(0x09);
    dos_setvect(0x09, program_key_isr);
    EXPECT_TRUE(vector9_program);
    dos_setvect(0x09, program_key_isr); // no change: no call
    dos_setvect(0x08, program_key_isr); // another vector: no call
    dos_setvect(0x09, system);
    EXPECT_FALSE(vector9_program);
    EXPECT_EQ(vector9_calls, 2);
}

} // namespace
