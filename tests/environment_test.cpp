// The LURVIK_* variables: read in one place, checked in a fixed order, the
// first one that does not parse named on one line with status 2.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <string>
#include "host/hostfs.h"
#include "host/renderer.h"
#include "host/trace_file.h"
#include "machine/config.h"
#include "machine/machine.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/environment.h"

namespace {

void unset_all() {
    for (const char* name : {"LURVIK_MACHINE", "LURVIK_KEYS", "LURVIK_TRACE", "LURVIK_OUT", "LURVIK_CONSOLE",
                             "LURVIK_DRIVES", "LURVIK_DECODE"})
        unsetenv(name);
}

struct Environment : ::testing::Test {
    void SetUp() override { unset_all(); }
    void TearDown() override {
        renderer_end_now();
        trace_file_close();
        host_clear_drives();
        console_set_encoding(CONSOLE_UTF8);
        dos_set_decoding(true);
        unset_all();
    }
};

TEST_F(Environment, EachVariableReachesItsPart) {
    setenv("LURVIK_MACHINE", "pcm86=off,fm=0x288", 1);
    setenv("LURVIK_KEYS", "0.1:S", 1);
    setenv("LURVIK_OUT", "null", 1);
    setenv("LURVIK_CONSOLE", "cp932", 1);
    setenv("LURVIK_DRIVES", "D=/srv/dos", 1);
    setenv("LURVIK_DECODE", "off", 1);
    ASSERT_EQ(environment_apply(environment_read()), 0);
    EXPECT_FALSE(dos_decoding());
    EXPECT_EQ(machine_configuration().pcm86_id, -1);
    EXPECT_EQ(machine_configuration().fm_base[0], 0x288);
    EXPECT_EQ(console_encoding(), CONSOLE_CP932);
    std::string folder;
    EXPECT_TRUE(host_drive('d', &folder));
    EXPECT_EQ(folder, "/srv/dos");
    EXPECT_GT(renderer_rate(), 0); // the null sink is open
    machine_run_until(seconds_to_ticks(0.5));
    EXPECT_EQ(machine_bios_key_pop(), 0x1E);
}

TEST_F(Environment, UnsetIsTheDefault) {
    lurvik_environment env = environment_read();
    for (const char* text : {env.machine, env.keys, env.trace, env.out, env.console, env.drives, env.decode})
        EXPECT_EQ(text, nullptr);
    env.out = "null"; // not the device: nothing to open here
    dos_set_decoding(false);
    ASSERT_EQ(environment_apply(env), 0);
    EXPECT_TRUE(dos_decoding());
    EXPECT_EQ(machine_configuration().pcm86_id, default_machine().pcm86_id);
}

// With several bad values, the first in the order of the checks is the one named.
TEST_F(Environment, FirstBadValueInOrderIsNamed) {
    const char* bad_trace = "/no_such_folder_zz/trace.txt";
    struct Case {
        lurvik_environment env; // machine, keys, trace, out, console, drives, decode
        const char* named;      // null: all parse
    } cases[] = {
        {{"fm=1", "x", bad_trace, "bogus", "latin1", ";", "yes"}, "LURVIK_CONSOLE"},
        {{"fm=1", "x", bad_trace, "bogus", nullptr, ";", "yes"}, "LURVIK_DRIVES"},
        {{"fm=1", "x", bad_trace, "bogus", nullptr, nullptr, "yes"}, "LURVIK_DECODE"},
        {{"fm=1", "x", bad_trace, "bogus", nullptr, nullptr, "of"}, "LURVIK_DECODE"},
        {{"fm=1", "x", bad_trace, "bogus", nullptr, nullptr, nullptr}, "LURVIK_MACHINE"},
        {{nullptr, "x", bad_trace, "bogus", nullptr, nullptr, "OFF"}, "LURVIK_KEYS"},
        {{nullptr, nullptr, bad_trace, "bogus", nullptr, nullptr, nullptr}, "LURVIK_TRACE"},
        {{nullptr, nullptr, nullptr, "bogus", nullptr, nullptr, nullptr}, "LURVIK_OUT"},
        {{nullptr, nullptr, nullptr, "null", "utf8", "C=/tmp", "on"}, nullptr},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        int status = environment_apply(c.env);
        std::string err = ::testing::internal::GetCapturedStderr();
        if (!c.named) {
            EXPECT_EQ(status, 0) << err;
            EXPECT_EQ(err, "");
            continue;
        }
        EXPECT_EQ(status, 2) << c.named;
        EXPECT_EQ(err.rfind(std::string("lurvik: ") + c.named, 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

} // namespace

namespace {

// LURVIK_MACHINE's analog= is the sound stage's: the machine takes the rest,
// and of two bad items the first is named, whichever stage it is for.
TEST_F(Environment, AnalogItemsBesideTheMachines) {
    struct Case {
        const char* machine;
        const char* error; // null: parses
    } cases[] = {
        {"analog=machine,fm=0x288", nullptr},
        {"pc9801-beep,ANALOG=line", nullptr},
        {"analog=x,fm=0x288", "lurvik: LURVIK_MACHINE: cannot use the item \"analog=x\" (analog= takes line or machine)\n"},
        {"nosuch,analog=x", "lurvik: LURVIK_MACHINE: cannot use the item \"nosuch\"\n"},
        {"analog=machine,,", "lurvik: LURVIK_MACHINE: empty item (two commas, or a comma at an end)\n"},
    };
    for (const Case& c : cases) {
        lurvik_environment env{};
        env.machine = c.machine;
        env.out = "null";
        ::testing::internal::CaptureStderr();
        int status = environment_apply(env);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.error ? 2 : 0) << c.machine;
        EXPECT_EQ(err, c.error ? c.error : "") << c.machine;
    }
    lurvik_environment env{};
    env.machine = "analog=machine,fm=0x288";
    env.out = "null";
    ASSERT_EQ(environment_apply(env), 0);
    EXPECT_EQ(machine_configuration().fm_base[0], 0x288);
}

} // namespace
