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

// Runs before and after each test, so neither the shell that started the tests nor an earlier test
// can slip a value into the next one.
void unset_all() {
    for (const char* name : {"LURVIK_MACHINE", "LURVIK_KEYS", "LURVIK_TRACE", "LURVIK_OUT", "LURVIK_CONSOLE",
                             "LURVIK_DRIVES", "LURVIK_DECODE"})
        unsetenv(name);
}

// What environment_apply sets up outlives a test: the open sink, the trace file, the drive
// mappings, the console encoding and the decoding switch. TearDown puts each back, including after
// a failed ASSERT, which leaves only the test body.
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
    setenv("LURVIK_DRIVES", "D=/tmp", 1);
    setenv("LURVIK_DECODE", "off", 1);
    ASSERT_EQ(environment_apply(environment_read()), 0);
    EXPECT_FALSE(dos_decoding());
    EXPECT_EQ(machine_configuration().pcm86_id, -1);
    EXPECT_EQ(machine_configuration().fm_base[0], 0x288);
    EXPECT_EQ(console_encoding(), CONSOLE_CP932);
    std::string folder;
    EXPECT_TRUE(host_drive('d', &folder));
    EXPECT_EQ(folder, "/tmp");
    EXPECT_GT(renderer_rate(), 0); // the null sink is open
    machine_run_until(seconds_to_ticks(0.5));
    EXPECT_EQ(machine_bios_key_pop(), 0x1E);
}

TEST_F(Environment, UnsetIsTheDefault) {
    lurvik_environment env = environment_read();
    for (const char* text : {env.machine, env.keys, env.trace, env.out, env.console, env.drives, env.decode})
        EXPECT_EQ(text, nullptr);
    env.out = "null"; // not the device: nothing to open here
    // Switched off first, so that finding it on afterwards proves that an unset variable sets the
    // default and does not just keep the current state.
    dos_set_decoding(false);
    ASSERT_EQ(environment_apply(env), 0);
    EXPECT_TRUE(dos_decoding());
    EXPECT_EQ(machine_configuration().pcm86_id, default_machine().pcm86_id);
}

// With several bad values, the first in the order of the checks is the one named.
TEST_F(Environment, FirstBadValueInOrderIsNamed) {
    const char* bad_trace = "/no_such_folder_zz/trace.txt";
    // Each row clears the variable that the row before it named, which walks the order of the
    // checks: console, drives, decode, machine, keys, trace, out. Two rows also probe the decode
    // switch: "of" is refused, while "OFF" passes, since that row names LURVIK_KEYS instead.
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
        // The struct is passed in directly, so the process environment plays no part here. The
        // capture is closed before any expectation runs, as gtest allows only one stderr capture
        // at a time.
        int status = environment_apply(c.env);
        std::string err = ::testing::internal::GetCapturedStderr();
        if (!c.named) {
            EXPECT_EQ(status, 0) << err;
            EXPECT_EQ(err, "");
            continue;
        }
        EXPECT_EQ(status, 2) << c.named;
        // rfind with position 0 matches only at the start, so the variable's name must directly
        // follow "lurvik: ".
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

namespace {

// A bad value reaches the user on one line, visible and bounded: a control
// character as its Control Pictures sign, a byte that is no character as
// U+FFFD, and the value (or the item named) cut after its first 80
// characters, whichever variable it is.
TEST_F(Environment, BadValuesAreShownEscapedAndCut) {
    const std::string ESC_SIGN = "\xe2\x90\x9b", NO_CHAR = "\xef\xbf\xbd";
    enum { MACHINE, KEYS, TRACE, OUT, CONSOLE, DRIVES, DECODE };
    struct Case {
        int variable;
        std::string value;
        std::string line; // what stderr begins with: the whole line when it ends in "\n"
    } cases[] = {
        {CONSOLE, "\x1b[31m", "lurvik: LURVIK_CONSOLE=\"" + ESC_SIGN + "[31m\" does not parse: give utf8 or cp932\n"},
        {DRIVES, "\x1b[31m", "lurvik: LURVIK_DRIVES does not parse at \"" + ESC_SIGN + "[31m\": give LETTER=FOLDER"},
        {DRIVES, "C=/no_such_zz/\x07", "lurvik: LURVIK_DRIVES: the folder \"/no_such_zz/\xe2\x90\x87\" of drive C: does not exist\n"},
        {DECODE, "o\x1b" "f", "lurvik: LURVIK_DECODE=\"o" + ESC_SIGN + "f\" does not parse: give on or off\n"},
        {MACHINE, "fm=0x188,\x1b[2J", "lurvik: LURVIK_MACHINE: cannot use the item \"" + ESC_SIGN + "[2J\"\n"},
        {MACHINE, "\xff\xfe\x80", "lurvik: LURVIK_MACHINE: cannot use the item \"" + NO_CHAR + NO_CHAR + NO_CHAR + "\"\n"},
        {MACHINE, "analog=\x7f", "lurvik: LURVIK_MACHINE: cannot use the item \"analog=\xe2\x90\xa1\" (analog= takes line or machine)\n"},
        {KEYS, "1:\x1b[2J", "lurvik: LURVIK_KEYS: cannot use the item \"1:" + ESC_SIGN + "[2J\"\n"},
        {TRACE, "/no_such_zz/\x1b", "lurvik: LURVIK_TRACE: cannot create \"/no_such_zz/" + ESC_SIGN + "\"\n"},
        {OUT, "bogus\x1b", "lurvik: LURVIK_OUT=bogus" + ESC_SIGN + ": not a sound output ("},
        {OUT, "wav:x.wav,zz=\x1b", "lurvik: LURVIK_OUT=wav:x.wav,zz=" + ESC_SIGN + ": \"zz=" + ESC_SIGN + "\" is not an option here ("},
        {OUT, "wav:/no_such_zz/\x1b.wav", "lurvik: LURVIK_OUT=wav:/no_such_zz/" + ESC_SIGN + ".wav: cannot create /no_such_zz/" + ESC_SIGN + ".wav: "},
        {OUT, "device:\x1b", "lurvik: LURVIK_OUT=device:" + ESC_SIGN + ": no sound output device is named \"" + ESC_SIGN + "\""},
    };
    const std::string LONG(100000, 'a');
    const std::string CUT = std::string(60, 'a') + "...";
    // The same fault with a 100 KB text: the value, the item or the folder named is cut.
    Case long_cases[] = {
        {CONSOLE, LONG, CUT}, {DRIVES, LONG, CUT}, {DRIVES, "C=/" + LONG, CUT}, {DECODE, LONG, CUT},
        {MACHINE, LONG, CUT}, {MACHINE, "analog=" + LONG, CUT}, {KEYS, "1:" + LONG, CUT},
        {TRACE, "/no_such_zz/" + LONG, CUT}, {OUT, LONG, CUT}, {OUT, "wav:x.wav,zz=" + LONG, CUT},
        {OUT, "wav:/no_such_zz/" + LONG + ".wav", CUT},
    };
    // A device name is checked against SDL's list: the dummy driver lists one.
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    std::string saved_driver = driver ? driver : "";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto run = [](const Case& c) {
        lurvik_environment env{};
        const char** slot[] = {&env.machine, &env.keys, &env.trace, &env.out, &env.console, &env.drives, &env.decode};
        *slot[c.variable] = c.value.c_str();
        if (c.variable != OUT) env.out = "null";
        ::testing::internal::CaptureStderr();
        int status = environment_apply(env);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 2) << c.value.substr(0, 40);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(!err.empty() && err.back() == '\n') << err;
        for (unsigned char b : err.substr(0, err.size() - 1)) EXPECT_FALSE(b < 0x20 || b == 0x7F) << err;
        return err;
    };
    for (const Case& c : cases) {
        std::string err = run(c);
        if (c.line.back() == '\n') EXPECT_EQ(err, c.line);
        else EXPECT_EQ(err.rfind(c.line, 0), 0u) << err;
    }
    for (const Case& c : long_cases) {
        std::string err = run(c);
        EXPECT_LT(err.size(), 1000u) << c.value.substr(0, 40);
        EXPECT_NE(err.find(c.line), std::string::npos) << err.substr(0, 300);
    }
    if (driver) setenv("SDL_AUDIODRIVER", saved_driver.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
}

} // namespace
