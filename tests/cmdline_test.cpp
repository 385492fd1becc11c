// The command line: usage text, the option table, file arguments and the loop over files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "app/lurvik.h"
#include "settings/settings.h"
#include "support/machine_fixture.h"
#include "support/run_lurvik.h"
#include "support/trace_reader.h"
#include "support/wave_bytes.h"

namespace {

// No board: /pcm and /psg give their messages, the default is the beeper.
const char NO_BOARDS[] = "LURVIK_MACHINE=pcm86=off,fm=off";
// The fm value is the port base the program has to find. The in-process board test passes the same
// two settings and expects 0x188 back in fm_base_port.
const char BOTH_BOARDS[] = "LURVIK_MACHINE=pcm86=0x40,fm=0x188";
// Fixes the console encoding, so that output can be compared with the UTF-8 literals in this file
// whatever locale the tests run under.
const char UTF8[] = "LURVIK_CONSOLE=utf8";

// Compared byte for byte, including the leading blanks and the space before the line feed after
// 終了します. The CP932 expectation is converted from this same text, so one edit here changes both.
const char USAGE[] =
    "lurvik  Ver 1.50 : WAVE形式ファイルの再生を行ないます\n"
    "                                Programmed by M.Tervin\n"
    "Usage:\n"
    "     lurvik [Options] wavefilename [wavefilename...]\n"
    "Options:\n"
    "      /p:   PWM法で再生します[BEEP演奏時default]\n"
    "    /pcm:   PCMボードを使って演奏します[PCM音源ボード装着時default]\n"
    "   /beep:   BEEP音で演奏します[音源ボード未装着時default]\n"
    "    /psg:   PSG音源で演奏します[FM音源ボード装着時default]\n"
    "     /sx:   再生周波数(Hz)を強制的にxにします[40 ≦ x ≦ 65535](PCM音源時は不可)\n"
    "      /r:   リピート再生します\n"
    "      /i:   ファイルの詳細表示をします\n"
    "\n"
    "※　演奏中、STOPキーを押すと終了します \n"
    "            Sキーを押すとスキップします\n";

// Goes to standard error with status 1. The message spells the option with "-" even when it was
// typed as "/s".
const char BAD_S[] = "Option[-s]の引数が不正です\n";
const char BAD_V[] = "Option[-v]の引数が不正です\n";
// Unlike the number errors above, the two board messages are expected on standard output, though
// the status is 1 as well.
const char NO_PCM[] = "PCMボードが搭載されていません\n";
const char NO_FM[] = "FM音源ボードが搭載されていません\n";

// Turns a UTF-8 literal into the bytes a CP932 console should receive. The output buffer starts
// larger than needed and is cut to what iconv wrote. For 表, 3 bytes in, the buffer is 3 * 2 + 8 =
// 14 bytes, 2 are written, out_left ends at 12 and the result is 14 - 12 = 2 bytes long.
std::string to_cp932(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    EXPECT_NE(cd, iconv_t(-1));
    std::string out(utf8.size() * 2 + 8, '\0');
    // iconv takes a pointer to non-const input but only advances it and does not write through it,
    // so the cast leaves the caller's string unchanged.
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char* o = out.data();
    size_t out_left = out.size();
    EXPECT_NE(iconv(cd, &in, &in_left, &o, &out_left), size_t(-1));
    iconv_close(cd);
    out.resize(out.size() - out_left);
    return out;
}

// Byte equality that shows only where two long texts part.
testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
    if (got == want) return testing::AssertionSuccess();
    // Stops at the first differing byte, or at the end of the shorter text when one is a prefix of
    // the other: "abc" against "abcd" gives 3.
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) at++;
    // Shows up to 40 bytes, starting 16 before the difference, or at the start of the text when
    // there are fewer. For at = 20 that is bytes 4 to 43. The start never passes the end of either
    // text, so substr cannot throw. PrintToString escapes bytes that would not print.
    auto around = [at](const std::string& s) {
        return testing::PrintToString(s.substr(at < 16 ? 0 : at - 16, 40));
    };
    return testing::AssertionFailure() << "differ at byte " << at << " of " << got.size() << "/"
                                       << want.size() << ": got " << around(got) << ", want "
                                       << around(want);
}

// Having no arguments counts as asking for the usage, and any word beginning with h after "/" or
// "-" does too. The last case shows that the usage ends the run: the bad "/x" after "/h" leaves
// nothing on standard error.
TEST(Usage, UsageTextInBothConsoleEncodings) {
    const struct {
        std::vector<std::string> args;
    } cases[] = {{{}}, {{"/h"}}, {{"/?"}}, {{"-H"}}, {{"/help"}}, {{"/i", "/h", "/x"}}};
    for (auto& c : cases) {
        LurvikRun u = run_lurvik(c.args, LurvikOptions().with_env(UTF8).with_env(NO_BOARDS));
        EXPECT_EQ(u.status, 1);
        EXPECT_TRUE(same_bytes(u.out, USAGE));
        EXPECT_EQ(u.err, "");
        LurvikRun s = run_lurvik(c.args, LurvikOptions().with_env("LURVIK_CONSOLE=cp932")
                                             .with_env(NO_BOARDS));
        EXPECT_EQ(s.status, 1);
        EXPECT_TRUE(same_bytes(s.out, to_cp932(USAGE)));
    }
}

// The port lines of a machine trace ("in  a460 ff", "out a460 01").
std::vector<std::string> port_lines(const std::string& trace_path) {
    Bytes t = read_host_file(trace_path);
    std::vector<std::string> lines;
    // op has to hold the whole operation, port and value included, because the caller counts exact
    // matches of "out a460 01".
    for (trace_event& e : read_trace(std::string(t.begin(), t.end())).events)
        if (e.kind == "in" || e.kind == "out") lines.push_back(std::move(e.op));
    return lines;
}

// No arguments: the usage and nothing else, not even the board detection.
// Otherwise the detection runs first, and a -86 board found gets the one
// write of 1 to its ID port.
TEST(StartUp, PortsTouchedBeforeTheArguments) {
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        const char* machine;
        bool any_port;
        bool id_write;
    } cases[] = {
        {{}, BOTH_BOARDS, false, false},
        {{"/x"}, BOTH_BOARDS, true, true},
        {{"/x"}, NO_BOARDS, true, false},
    };
    for (auto& c : cases) {
        std::string trace = dir.path() + "/trace.txt";
        // All cases share one trace path, so lines left by an earlier case would be counted in
        // this one. Before the first case there is nothing to remove, and the result is ignored.
        std::remove(trace.c_str());
        LurvikRun r = run_lurvik(c.args, LurvikOptions().with_env(c.machine)
                                             .with_env("LURVIK_TRACE=" + trace));
        EXPECT_EQ(r.status, 1);
        std::vector<std::string> ports = port_lines(trace);
        // With the boards off the detection still touches ports, so only the run without arguments
        // expects an empty list.
        EXPECT_EQ(!ports.empty(), c.any_port) << c.machine;
        // Counting, rather than searching, also fails the case when the ID write happens twice.
        int id_writes = int(std::count(ports.begin(), ports.end(), "out a460 01"));
        EXPECT_EQ(id_writes, c.id_write ? 1 : 0) << c.machine;
    }
}

// One run of the program with options and no file. out and err are the complete expected texts, so
// an empty string means the stream must stay silent.
struct OptionCase {
    std::vector<std::string> args;
    const char* machine;
    std::string out;
    std::string err;
    int status;
};

// Runs each row in a child process and compares both streams and the exit status. As the rows name
// no file, an accepted option shows as status 0 with no output at all.
void run_option_cases(const std::vector<OptionCase>& cases) {
    for (const OptionCase& c : cases) {
        std::string shown;
        for (auto& a : c.args) shown += a + " ";
        // The checks below are shared by all rows, so a failure is told apart only by this label,
        // for example "/s40 LURVIK_MACHINE=pcm86=off,fm=off".
        SCOPED_TRACE(shown + c.machine);
        LurvikRun r = run_lurvik(c.args, LurvikOptions().with_env(UTF8).with_env(c.machine));
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// The number is read from the text right after the letter and whatever follows it is ignored, so
// "22050hz" passes, while "/stop" is an /s with no number in "top". Limits are tested on both
// sides. "/v65536" would become 0, a valid volume, if the value were cut to 16 bits before the
// range check.
TEST(Options, RateAndVolumeNumbers) {
    run_option_cases({
        // Rate: 40..65535, "%ld" reading, lower-cased first.
        {{"/s40"}, NO_BOARDS, "", "", 0},
        {{"/s65535"}, NO_BOARDS, "", "", 0},
        {{"/S22050"}, NO_BOARDS, "", "", 0},
        {{"/s22050hz"}, NO_BOARDS, "", "", 0},
        {{"/s 8000"}, NO_BOARDS, "", "", 0},
        {{"/s39"}, NO_BOARDS, "", BAD_S, 1},
        {{"/s65536"}, NO_BOARDS, "", BAD_S, 1},
        {{"/s-1"}, NO_BOARDS, "", BAD_S, 1},
        {{"/s4294967336"}, NO_BOARDS, "", BAD_S, 1}, // 2^32 + 40: no wrap into range
        {{"/s"}, NO_BOARDS, "", BAD_S, 1},
        {{"/sx"}, NO_BOARDS, "", BAD_S, 1},
        {{"/stop"}, NO_BOARDS, "", BAD_S, 1},
        {{"-s+"}, NO_BOARDS, "", BAD_S, 1},
        // Volume: 0..255.
        {{"/v0"}, NO_BOARDS, "", "", 0},
        {{"/v255"}, NO_BOARDS, "", "", 0},
        {{"-V3"}, NO_BOARDS, "", "", 0},
        {{"/v256"}, NO_BOARDS, "", BAD_V, 1},
        {{"/v-1"}, NO_BOARDS, "", BAD_V, 1},
        {{"/v65536"}, NO_BOARDS, "", BAD_V, 1},
        {{"/v"}, NO_BOARDS, "", BAD_V, 1},
        {{"/vx"}, NO_BOARDS, "", BAD_V, 1},
    });
}

// Having the board is not enough for /pcm: /psg and /beep turn the board off as the device, and a
// later /pcm then gives the same message as a machine without one. /p, /d and /z change only the
// method, so /pcm after them still succeeds.
TEST(Options, BoardChecks) {
    run_option_cases({
        // Boards: messages on the standard output.
        {{"/pcm"}, NO_BOARDS, NO_PCM, "", 1},
        {{"-PCM"}, NO_BOARDS, NO_PCM, "", 1},
        {{"/psg"}, NO_BOARDS, NO_FM, "", 1},
        {{"/pcm"}, BOTH_BOARDS, "", "", 0},
        {{"/psg"}, BOTH_BOARDS, "", "", 0},
        {{"/psg", "/pcm"}, BOTH_BOARDS, NO_PCM, "", 1},
        {{"/beep", "/pcm"}, BOTH_BOARDS, NO_PCM, "", 1},
        {{"/p", "/d", "/z", "/pcm"}, BOTH_BOARDS, "", "", 0}, // methods leave the board chosen
        {{"/psg"}, "LURVIK_MACHINE=pcm86=0x40,fm=off", NO_FM, "", 1},
        {{"/pcm"}, "LURVIK_MACHINE=pcm86=off,fm=0x188", NO_PCM, "", 1},
    });
}

// An argument matches when it begins with a table word, so "/play" counts as /p and "/BEEPX" as
// /beep, but "/b" is too short for anything. Longer words such as "/pcm", "/psg" and "/i-"
// therefore have to be recognised before the "/p" and "/i" they begin with.
TEST(Options, WordsInTableOrder) {
    run_option_cases({
        // Words that change a setting only.
        {{"/p", "/d", "/z", "/beep", "/play", "/dx", "/zz"}, NO_BOARDS, "", "", 0},
        {{"/i", "/i+", "/i-", "/info", "-I"}, NO_BOARDS, "", "", 0},
        {{"/r", "/r+", "/r-", "/repeat", "-R"}, NO_BOARDS, "", "", 0},
        // Nothing matches: the whole lower-cased argument, no line feed.
        {{"/x"}, NO_BOARDS, "", "Incorrect option -[/x]", 1},
        {{"-Q"}, NO_BOARDS, "", "Incorrect option -[-q]", 1},
        {{"/b"}, NO_BOARDS, "", "Incorrect option -[/b]", 1},
        {{"/"}, NO_BOARDS, "", "Incorrect option -[/]", 1},
        {{"-"}, NO_BOARDS, "", "Incorrect option -[-]", 1},
        {{"/BEEPX"}, NO_BOARDS, "", "", 0},
        {{"/i", "/x", "/pcm"}, NO_BOARDS, "", "Incorrect option -[/x]", 1}, // ends at once
        // Byte-wise lower-casing reaches the second byte of 靴 (0x8C 0x43),
        // which becomes 慶 (0x8C 0x63).
        {{"/X靴"}, NO_BOARDS, "", "Incorrect option -[/x慶]", 1},
    });
}

// One message from each stream, so that the conversion is checked on standard error as well as on
// standard output.
TEST(Options, MessagesInCodePage932) {
    LurvikRun r = run_lurvik({"/s1"}, LurvikOptions().with_env("LURVIK_CONSOLE=cp932")
                                          .with_env(NO_BOARDS));
    EXPECT_EQ(r.err, to_cp932(BAD_S));
    r = run_lurvik({"/pcm"}, LurvikOptions().with_env("LURVIK_CONSOLE=cp932").with_env(NO_BOARDS));
    EXPECT_EQ(r.out, to_cp932(NO_PCM));
}

// ---- in-process: what the options leave in the shared settings ----

struct Settings {
    // Table rows and the `got` value below fill this struct by position, so a change of order here
    // has to be made in both. 0 stands for no /s given. The type must be unsigned to hold 65535.
    uint16_t forced_rate;
    // 1 when no /v is given. 0 is a valid setting of its own, not a mark for "unset".
    int16_t volume_factor;
    // One of the METHOD_ values. The last option that sets it wins, and /beep sets it to
    // METHOD_PWM.
    int16_t output_method;
    // 1 after /i or /i+, 0 after /i- and by default. repeat_mode follows /r in the same way.
    int16_t info_mode;
    int16_t repeat_mode;
    // 1 while the -86 board is the playing device. It is independent of output_method, which keeps
    // its own value meanwhile.
    int16_t use_pcm86;
};

// Calls the program's main in this process, so that the tests can read the global settings
// afterwards. The arguments are taken by value to give main writable strings that live until it
// returns. For {"/beep", "/d"} argc is 3 and argv has 4 entries, the last one null.
int run_main(std::vector<std::string> args) {
    args.insert(args.begin(), "lurvik");
    std::vector<char*> argv;
    // The pointers may be taken only after the insert above: it moves the strings, and a short
    // string keeps its characters inside the object itself.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return lurvik_main(int(args.size()), argv.data());
}

// Each row uses /beep, which gives METHOD_PWM and no -86 device whatever machine an earlier test
// left behind. Nothing is reset between rows, yet the row after "/v255" expects volume 1 again, so
// lurvik_main has to start from the defaults on each call.
TEST(Options, SettingsLeftByTheOptions) {
    const struct {
        std::vector<std::string> args;
        Settings expected;
    } cases[] = {
        {{"/beep", "/S22050hz"}, {22050, 1, METHOD_PWM, 0, 0, 0}},
        {{"/beep", "/s40", "/s65535"}, {65535, 1, METHOD_PWM, 0, 0, 0}},
        {{"/beep", "/v0"}, {0, 0, METHOD_PWM, 0, 0, 0}},
        {{"/beep", "/v255"}, {0, 255, METHOD_PWM, 0, 0, 0}},
        {{"/beep", "/d"}, {0, 1, METHOD_DELTA, 0, 0, 0}},
        {{"/d", "/beep"}, {0, 1, METHOD_PWM, 0, 0, 0}},
        {{"/beep", "/z", "/play"}, {0, 1, METHOD_PWM, 0, 0, 0}},
        {{"/beep", "/z"}, {0, 1, METHOD_ZERO, 0, 0, 0}},
        {{"/beep", "/i", "/r"}, {0, 1, METHOD_PWM, 1, 1, 0}},
        {{"/beep", "/i", "/i-", "/r+", "/r-"}, {0, 1, METHOD_PWM, 0, 0, 0}},
        {{"/beep", "/i-", "/i+", "/repeat"}, {0, 1, METHOD_PWM, 1, 1, 0}},
    };
    for (auto& c : cases) {
        EXPECT_EQ(run_main(c.args), 0);
        Settings got{forced_rate, volume_factor, output_method, info_mode, repeat_mode, use_pcm86};
        EXPECT_EQ(got.forced_rate, c.expected.forced_rate);
        EXPECT_EQ(got.volume_factor, c.expected.volume_factor);
        EXPECT_EQ(got.output_method, c.expected.output_method);
        EXPECT_EQ(got.info_mode, c.expected.info_mode);
        EXPECT_EQ(got.repeat_mode, c.expected.repeat_mode);
        EXPECT_EQ(got.use_pcm86, c.expected.use_pcm86);
    }
    // The last row leaves info_mode and repeat_mode at 1, and later tests in this process share
    // these globals.
    settings_reset();
}

// The boards found at start-up choose the device and the software method;
// the options then change them for the files after them.
TEST(Options, BoardsSetTheDefaultsAndOptionsChangeThem) {
    // Same syntax as the value of LURVIK_MACHINE, without the variable's name, because
    // boot_machine takes the value directly.
    const char* both = "pcm86=0x40,fm=0x188";
    const char* fm_only = "pcm86=off,fm=0x188";
    const char* pcm_only = "pcm86=0x40,fm=off";
    const char* none = "pcm86=off,fm=off";
    // The two boards decide separate things: pcm86 sets the device and fm sets the default method.
    // With both the result is 1 and METHOD_PSG, with pcm86 alone 1 and METHOD_PWM.
    const struct {
        const char* machine;
        std::vector<std::string> args;
        int16_t use_pcm86;
        int16_t output_method;
        // 0 without an FM board. With one it stays 0x188 even after /beep or /p, which is why a
        // later /psg can still select it.
        uint16_t fm_base_port;
    } cases[] = {
        // "/r-" changes nothing: the defaults as the detection left them.
        {both, {"/r-"}, 1, METHOD_PSG, 0x188},
        {fm_only, {"/r-"}, 0, METHOD_PSG, 0x188},
        {pcm_only, {"/r-"}, 1, METHOD_PWM, 0},
        {none, {"/r-"}, 0, METHOD_PWM, 0},
        {both, {"/p"}, 1, METHOD_PWM, 0x188},
        {both, {"/z"}, 1, METHOD_ZERO, 0x188},
        {both, {"/beep"}, 0, METHOD_PWM, 0x188},
        {both, {"/beep", "/psg"}, 0, METHOD_PSG, 0x188},
        {both, {"/psg", "/d"}, 0, METHOD_DELTA, 0x188},
        {both, {"/psg", "/beep"}, 0, METHOD_PWM, 0x188},
        {fm_only, {"/beep", "/d"}, 0, METHOD_DELTA, 0x188},
        {pcm_only, {"/pcm", "/d"}, 1, METHOD_DELTA, 0},
    };
    for (auto& c : cases) {
        std::string shown = c.machine;
        for (auto& a : c.args) shown += " " + a;
        SCOPED_TRACE(shown);
        std::string trace;
        // Each row needs a newly set up machine, since the detection inside lurvik_main reads the
        // boards from it.
        boot_machine(&trace, c.machine);
        EXPECT_EQ(run_main(c.args), 0);
        EXPECT_EQ(use_pcm86, c.use_pcm86);
        EXPECT_EQ(output_method, c.output_method);
        EXPECT_EQ(fm_base_port, c.fm_base_port);
        // trace is destroyed at the end of this pass, so its address must not stay registered. The
        // checks above are EXPECTs, which do not return early and so cannot skip this call.
        machine_trace_to_string(nullptr);
    }
    settings_reset();
}

// Leading blanks and one sign are accepted, then at least one digit is required. Text after the
// digits is ignored, but text before them, or a blank between sign and digits, means no number and
// a result of 0.
TEST(Options, NumbersReadAsLongDecimal) {
    const struct {
        const char* text;
        int found;
        int64_t value;
    } cases[] = {
        {"22050", 1, 22050}, {"  42", 1, 42},     {"\t5", 1, 5},     {"+7", 1, 7},
        {"-1", 1, -1},       {"22050hz", 1, 22050}, {"0", 1, 0},      {"007", 1, 7},
        {"", 0, 0},          {"x", 0, 0},          {"-", 0, 0},       {"+", 0, 0},
        {"- 5", 0, 0},       {"hz22050", 0, 0},
    };
    for (auto& c : cases) {
        // A value that no row expects, so a call that reports success without storing anything is
        // caught.
        int64_t v = -12345;
        EXPECT_EQ(read_long(c.text, &v), c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // For numbers too big for the type only the side matters: above 65535 or below 0, both of
    // which the range checks of /s and /v refuse. The second call reuses the variable while it is
    // positive, so it has to be written again to pass.
    int64_t big = 0;
    EXPECT_EQ(read_long("99999999999999999999999", &big), 1);
    EXPECT_GT(big, 65535) << "a huge number stays out of every range";
    EXPECT_EQ(read_long("-99999999999999999999999", &big), 1);
    EXPECT_LT(big, 0);
}

// Paths are lowered character by character, unlike options, where the trail byte of 靴 does change.
// Full-width capitals move by 0x21 in the trail byte: 0x60 becomes 0x81 and 0x79 becomes 0x9a.
// Some literals are split, as in "\xb1" "A", because a hex escape would otherwise take the
// following letter as another digit.
TEST(FilePaths, ShiftJisLowerCasing) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"A:\\WAVE\\SONG.WAV", "a:\\wave\\song.wav"},
        {"\x82\x60\x82\x79.WAV", "\x82\x81\x82\x9a.wav"},    // ＡＺ -> ａｚ
        {"\x82\x5f\x82\x7a", "\x82\x5f\x82\x7a"},            // just outside Ａ..Ｚ
        {"\x8c\x43.WAV", "\x8c\x43.wav"},                    // 靴: trail byte 'C' kept
        {"\x83\x60X", "\x83\x60x"},                          // チ: not the 0x82 row
        {"\xe0\x41Z", "\xe0\x41z"},                          // second lead range
        {"\xb1" "A", "\xb1" "a"},                            // half-width katakana is one byte
        {"\x80" "A\xfd" "B", "\x80" "a\xfd" "b"},            // not lead bytes
        {"AB\x82", "ab\x82"},                                // lead byte at the end
        {"\x95\x5c\\X", "\x95\x5c\\x"},                      // 表 (trail 0x5C) then a separator
    };
    for (auto& c : cases) {
        // sjis_strlwr works in place, so it gets a copy of the const table entry.
        std::string s = c.in;
        sjis_strlwr(s.data());
        EXPECT_EQ(s, c.out) << c.in;
    }
}

// ---- file arguments, through the program ----

Bytes small_wave(uint32_t rate = 8000) {
    // A mono 8-bit file with only four data bytes: enough for a report, and next to no playing
    // time when a test sends it to the player.
    return WaveBytes().riff().fmt(1, 1, rate, 8).data(byte_ramp(4, 0x80)).bytes();
}

// The paths reported by /i, in order.
std::vector<std::string> heads(const std::string& out) {
    // Takes the text between each heading and the "]:\n" that closes it. The key is 12 bytes long,
    // so in "Infomation [a.wav]:\n" the path starts at 12, ends at 17 and is 5 bytes long. The
    // key's spelling has to match the program's output exactly.
    std::vector<std::string> paths;
    const std::string key = "Infomation [";
    for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
        size_t start = at + key.size();
        paths.push_back(out.substr(start, out.find("]:\n", start) - start));
    }
    return paths;
}

// A directory of files chosen for how their names match: mixed case, kanji, full-width letters,
// other extensions and none. googletest builds a new fixture object for each test, so a test may
// add files without changing what "*" finds in another.
class FileArgs : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("song.wav", small_wave());
        dir.write("Other.WAV", small_wave());
        dir.write("readme.txt", small_wave());
        dir.write("noext", small_wave());
        dir.write("song.voc", small_wave());
        dir.write("靴.WAV", small_wave());
        dir.write("ＡＢ.wav", small_wave());
        // This file and the next match by name and are refused only for their contents, one having
        // no bytes and the other 200 that form no RIFF header.
        dir.write("empty.wav", Bytes{});
        dir.write("garbage.wav", byte_ramp(200, 3));
        // A directory with a matching name: "*" has to pass over it, and naming it has to give
        // "not found".
        dir.mkdir("folder.wav");
        dir.mkdir("sub");
        dir.write("sub/IN.WAV", small_wave());
    }

    // Runs inside the directory, so relative arguments work and the reported paths carry no host
    // directory.
    LurvikRun run(const std::vector<std::string>& args) {
        return run_lurvik(args, LurvikOptions().with_env(UTF8).with_env(NO_BOARDS).in(dir.path()));
    }

    TempDir dir;
};

// Without an extension ".wav" is assumed, so "song" does not pick up song.voc. Either slash
// separates directories and is reported as typed. In the last row the second option pair ends with
// /i+, so all three matches are reported.
TEST_F(FileArgs, MatchesGoLowerCasedToTheReport) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> reported;
    } cases[] = {
        {{"/i", "song"}, {"song.wav"}},                   // default extension
        {{"/i", "SONG.WAV"}, {"song.wav"}},               // lower-cased
        {{"/i", "song.voc"}, {"song.voc"}},               // an extension of its own
        {{"/i", "noext."}, {"noext"}},                    // trailing dot: no extension
        {{"/i", "sub\\*.wav"}, {"sub\\in.wav"}},          // the argument's own directory
        {{"/i", "sub/*"}, {"sub/in.wav"}},
        {{"/i", "靴"}, {"靴.wav"}},                       // kanji unchanged
        {{"/i", "ＡＢ"}, {"ａｂ.wav"}},                   // full-width capitals lowered
        {{"/i", "s?ng", "song", "/i-", "/i+", "song"}, {"song.wav", "song.wav", "song.wav"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        LurvikRun r = run(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(heads(r.out), c.reported);
    }
}

// A host absolute path reaches the loop in DOS form; the match keeps that
// directory, lower-cased like the rest, and the file is still opened.
TEST_F(FileArgs, HostAbsolutePath) {
    // Builds the directory as the report should show it: /tmp/Ab/ becomes \tmp\ab\. Only ASCII
    // capitals are lowered here.
    std::string dos = dir.path() + "/";
    for (char& ch : dos) {
        if (ch == '/') ch = '\\';
        if (ch >= 'A' && ch <= 'Z') ch = char(ch + 0x20);
    }
    // These arguments begin with "/" just as options do, so the program has to tell a host path
    // from an option.
    LurvikRun r = run({"/i", dir.path() + "/SONG", dir.path() + "/sub/*"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(heads(r.out), (std::vector<std::string>{dos + "song.wav", dos + "sub\\in.wav"}));
}

TEST_F(FileArgs, WildcardReportsEveryWavFileOnce) {
    LurvikRun r = run({"/i", "*"});
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> got = heads(r.out);
    // Both lists are sorted because this test checks which files are reported, not their order.
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = {"empty.wav", "garbage.wav", "other.wav", "song.wav",
                                     "ａｂ.wav", "靴.wav"};
    std::sort(want.begin(), want.end());
    // empty.wav and garbage.wav are matched but refused by the walk.
    want.erase(std::find(want.begin(), want.end(), "empty.wav"));
    want.erase(std::find(want.begin(), want.end(), "garbage.wav"));
    EXPECT_EQ(got, want);
    // This text does fix an order: empty.wav is refused before garbage.wav. It also shows that the
    // directory folder.wav causes no message.
    EXPECT_EQ(r.err, " [empty.wav] - not RIFF file\n [garbage.wav] - not RIFF file\n");
}

// Each row ends with "song", whose report proves that the loop went on, and the status stays 0
// despite the errors. The 4094-byte name fits Linux's limit of 4096 with its final null, but
// ".wav" makes it 4098. The 2000-byte one is within the limit and fails on its name part.
TEST_F(FileArgs, BadInputIsReportedAndTheRunGoesOn) {
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"/i", "nothing", "song"}, " [nothing.wav] - not found\n"},
        {{"/i", "NOTHING.WAV", "song"}, " [NOTHING.WAV] - not found\n"}, // as typed
        {{"/i", "folder", "song"}, " [folder.wav] - not found\n"},       // a directory
        {{"/i", "nodir\\x", "song"}, " [nodir\\x.wav] - not found\n"},
        {{"/i", "empty", "garbage", "song"},
         " [empty.wav] - not RIFF file\n [garbage.wav] - not RIFF file\n"},
        // Longer than the host's path limit, or too long once ".wav" is added,
        // or a name part longer than the splitter keeps: refused by name.
        {{"/i", std::string(5000, 'x'), "song"}, " [" + std::string(5000, 'x') + "] - path too long\n"},
        {{"/i", std::string(4094, 'y'), "song"}, " [" + std::string(4094, 'y') + "] - path too long\n"},
        {{"/i", std::string(2000, 'z'), "song"}, " [" + std::string(2000, 'z') + "] - path too long\n"},
    };
    for (auto& c : cases) {
        // Cut to 20 characters, or the long names would flood the failure message.
        SCOPED_TRACE(c.args[1].substr(0, 20));
        LurvikRun r = run(c.args);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(same_bytes(r.err, c.err));
        EXPECT_EQ(heads(r.out), std::vector<std::string>{"song.wav"});
    }
}

TEST_F(FileArgs, UnreadableFileIsNotFound) {
    // Permission bits do not stop root, so the file would be reported normally and the test would
    // fail for no reason.
    if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
    std::string locked = dir.write("locked.wav", small_wave());
    // An ASSERT, because the rest means nothing if the file can still be read.
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    LurvikRun r = run({"/i", "locked", "song"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, " [locked.wav] - not found\n");
    EXPECT_EQ(heads(r.out), std::vector<std::string>{"song.wav"});
}

// Host names that code page 932 cannot hold are found, opened and shown as
// they are on the host.
TEST(HostNames, NamesOutsideCodePage932RoundTrip) {
    TempDir dir;
    // An é, a byte that is not valid UTF-8, and the wave dash U+301C. The first two are reached
    // through a wildcard, while the third is typed, so it has to survive the conversion of the
    // command line too.
    const std::string names[] = {"caf\xc3\xa9.wav", "bad\xff.wav", "\xe3\x80\x9c.wav"};
    for (const std::string& n : names) dir.write(n, small_wave());
    const struct {
        const char* arg;
        std::string shown;
    } cases[] = {{"caf*", names[0]}, {"bad*", names[1]}, {"\xe3\x80\x9c", names[2]}};
    for (auto& c : cases) {
        LurvikRun r = run_lurvik({"/i", c.arg},
                                 LurvikOptions().with_env(UTF8).with_env(NO_BOARDS).in(dir.path()));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "") << c.arg;
        EXPECT_EQ(heads(r.out), std::vector<std::string>{c.shown}) << c.arg;
    }
}

// An empty item in any of the environment's lists is named plainly and stops
// the run before any file: one line, status 2. An empty variable is unset.
TEST(Environment, EmptyListItemsStopTheRun) {
    TempDir dir;
    dir.write("x.wav", small_wave());
    const std::string commas = "empty item (two commas, or a comma at an end)\n";
    const struct {
        const char* variable;
        int status;
        std::string err;
    } cases[] = {
        {"LURVIK_MACHINE=pcm86=off,fm=off,", 2, "lurvik: LURVIK_MACHINE: " + commas},
        {"LURVIK_MACHINE=,pcm86=off", 2, "lurvik: LURVIK_MACHINE: " + commas},
        {"LURVIK_KEYS=0.5:S,,1:S", 2, "lurvik: LURVIK_KEYS: " + commas},
        {"LURVIK_KEYS=0.5:S,", 2, "lurvik: LURVIK_KEYS: " + commas},
        {"LURVIK_DRIVES=A=/tmp;", 2,
         "lurvik: LURVIK_DRIVES: empty item (two semicolons, or a semicolon at an end)\n"},
        {"LURVIK_DRIVES=;;", 2,
         "lurvik: LURVIK_DRIVES: empty item (two semicolons, or a semicolon at an end)\n"},
        {"LURVIK_MACHINE=", 0, ""},
        {"LURVIK_KEYS=", 0, ""},
        {"LURVIK_DRIVES=", 0, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.variable);
        // The row's variable is set after NO_BOARDS, so that a LURVIK_MACHINE row replaces it.
        LurvikRun r = run_lurvik({"/i", "x"}, LurvikOptions().with_env(UTF8).with_env(NO_BOARDS)
                                                  .with_env(c.variable).in(dir.path()));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        // Status 2 has to come with no report, which shows that the run stopped before x.wav.
        EXPECT_EQ(heads(r.out).size(), c.status ? 0u : 1u);
    }
}

// Host names that differ only in case: each is reported once, from its own
// contents. A FIFO named like a file beside it is passed over, and never
// waited on.
TEST(HostNames, CaseTwinsAndAFifoBesideAFile) {
    TempDir dir;
    // The twins are both shown as a.wav, so their contents differ: mono here and stereo in the
    // next one. SONG.WAV is told apart by its 11025 Hz.
    dir.write("A.wav", WaveBytes().riff().fmt(1, 1, 8000, 8).data(byte_ramp(4)).bytes());
    dir.write("a.wav", WaveBytes().riff().fmt(1, 2, 8000, 8).data(byte_ramp(8)).bytes());
    dir.write("SONG.WAV", WaveBytes().riff().fmt(1, 1, 11025, 8).data(byte_ramp(4)).bytes());
    // Opening a FIFO for reading blocks until someone writes to it, and nobody does here. A
    // program that opened it would hang until the time limit below.
    ASSERT_EQ(mkfifo((dir.path() + "/song.wav").c_str(), 0600), 0);
    // The reports follow the byte order of the host names, "A.wav", "SONG.WAV", "a.wav", as
    // capitals sort before small letters. Typing "song.wav" names the FIFO exactly, yet has to
    // lead to the regular file.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> reported;
        std::vector<std::string> formats; // one text that each report holds, in order
    } cases[] = {
        {{"/i", "*"}, {"a.wav", "song.wav", "a.wav"}, {"[ mono ]", "11025", "[stereo]"}},
        {{"/i", "a"}, {"a.wav", "a.wav"}, {"[ mono ]", "[stereo]"}},
        {{"/i", "song"}, {"song.wav"}, {"11025"}},
        {{"/i", "SONG.WAV", "song.wav"}, {"song.wav", "song.wav"}, {"11025", "11025"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        LurvikRun r = run_lurvik(c.args, LurvikOptions().with_env(UTF8).with_env(NO_BOARDS)
                                             .in(dir.path()).timeout(20));
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(heads(r.out), c.reported);
        size_t at = 0;
        for (const std::string& f : c.formats) {
            // Cuts out one report, from its heading to the next one, so a format found in a
            // neighbouring report does not count. After the last heading next is npos and substr
            // takes the rest. Going on from head + 1 keeps the same heading from being found
            // again.
            size_t head = r.out.find("Infomation [", at);
            size_t next = r.out.find("Infomation [", head + 1);
            ASSERT_NE(head, std::string::npos);
            EXPECT_NE(r.out.substr(head, next - head).find(f), std::string::npos) << f;
            at = head + 1;
        }
    }
}

// Control characters in file names come out visibly, never as terminal
// controls: as control pictures in UTF-8, as "?" in CP932.
TEST(HostNames, ControlCharactersAreShownVisibly) {
    TempDir dir;
    // Holds the terminal sequence that clears the screen. Its J is lowered in the report like any
    // other capital.
    dir.write("Esc\x1b[2Jhere.wav", small_wave());
    dir.write("bell\x07.wav", small_wave());
    // The picture for a control code is U+2400 plus the code: 0x1b gives U+241B, bytes e2 90 9b,
    // and 0x07 gives U+2407, bytes e2 90 87.
    const struct {
        const char* console;
        std::vector<std::string> reported;
    } cases[] = {
        {"LURVIK_CONSOLE=utf8", {"esc\xe2\x90\x9b[2jhere.wav", "bell\xe2\x90\x87.wav"}}, // "E" < "b"
        {"LURVIK_CONSOLE=cp932", {"esc?[2jhere.wav", "bell?.wav"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.console);
        LurvikRun r = run_lurvik({"/i", "*"}, LurvikOptions().with_env(c.console).with_env(NO_BOARDS)
                                                  .in(dir.path()));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(heads(r.out), c.reported);
        EXPECT_EQ(r.out.find('\x07'), std::string::npos);
        EXPECT_EQ(r.out.find("\x1b[2J"), std::string::npos);
    }
    // Named on the command line, with the control character typed as it is.
    LurvikRun r = run_lurvik({"/i", "BELL\x07"}, LurvikOptions().with_env(UTF8).with_env(NO_BOARDS)
                                                     .in(dir.path()));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(heads(r.out), std::vector<std::string>{"bell\xe2\x90\x87.wav"});
}

// a.wav comes before /i and c.wav after /i-, so both go to the player and only b.wav is reported.
TEST_F(FileArgs, OptionsApplyToTheFilesAfterThem) {
    dir.write("a.wav", small_wave());
    dir.write("b.wav", small_wave());
    dir.write("c.wav", small_wave());
    LurvikRun r = run({"a.wav", "/i", "b.wav", "/i-", "c.wav"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(heads(r.out), std::vector<std::string>{"b.wav"});
}

// Which routine gets a match: the report under /i, else the -86 player while
// the board is the device (it refuses an 8000 Hz file), else the software
// player (which loads it).
TEST(Dispatch, EachMatchGoesToOneRoutine) {
    TempDir dir;
    // 800 samples at 8000 Hz are a tenth of a second, and 0x80 is the midpoint of unsigned 8-bit
    // sound, that is, silence.
    dir.write("x.wav", WaveBytes().riff().fmt(1, 1, 8000, 8).data(Bytes(800, 0x80)).bytes());
    const std::string refusal = "この周波数はPC9801-86ボードでの再生はできません\n";
    enum Routine { REPORT, PCM86, SOFTWARE };
    const struct {
        std::vector<std::string> args;
        const char* machine;
        Routine routine;
    } cases[] = {
        {{"x"}, BOTH_BOARDS, PCM86},
        {{"/p", "/d", "/z", "x"}, BOTH_BOARDS, PCM86}, // methods only
        {{"/beep", "x"}, BOTH_BOARDS, SOFTWARE},
        {{"/psg", "x"}, BOTH_BOARDS, SOFTWARE},
        {{"x"}, NO_BOARDS, SOFTWARE},
        {{"x"}, "LURVIK_MACHINE=pcm86=off,fm=0x188", SOFTWARE},
        {{"/i", "x"}, BOTH_BOARDS, REPORT},
        {{"/i", "/beep", "x"}, BOTH_BOARDS, REPORT},
    };
    for (auto& c : cases) {
        std::string shown;
        for (auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown + c.machine);
        LurvikRun r = run_lurvik(c.args, LurvikOptions().with_env(UTF8).with_env(c.machine)
                                             .in(dir.path()));
        EXPECT_EQ(r.status, 0);
        // Each of the three markers is checked for presence and for absence, so a file that
        // reached two routines fails as surely as one that reached none.
        EXPECT_EQ(r.out.find("Infomation [x.wav]") != std::string::npos, c.routine == REPORT);
        EXPECT_EQ(r.out.find(refusal) != std::string::npos, c.routine == PCM86);
        EXPECT_EQ(r.out.find("[x.wav] ... loading now") != std::string::npos, c.routine == SOFTWARE);
    }
}

// STOP (or Ctrl-C) during the second of five files ends the run after it:
// no further match, no further argument (the bad option after them is never
// seen). S skips the second file only.
TEST(StopAndSkip, KeysDuringTheSecondOfFiveFiles) {
    TempDir dir;
    // One second each at 8000 Hz; the key comes in the middle of b.wav.
    Bytes one_second = WaveBytes().riff().fmt(1, 1, 8000, 8).data(Bytes(8000, 0x80)).bytes();
    // With one second per file a.wav plays from 0 to 1 and b.wav from 1 to 2, so a key at 1.5
    // falls inside b.wav.
    for (const char* n : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"}) dir.write(n, one_second);
    // The "/x" after the wildcard shows whether the argument loop went on. After STOP it is not
    // reached, leaving no error and status 0. After S all five files are named and then "/x" fails
    // with status 1.
    const struct {
        const char* keys;
        std::vector<std::string> named;
        std::string err;
        int status;
    } cases[] = {
        {"LURVIK_KEYS=1.5:STOP", {"a.wav", "b.wav"}, "", 0},
        {"LURVIK_KEYS=1.5:ctrl-c", {"a.wav", "b.wav"}, "", 0},
        {"LURVIK_KEYS=1.5:S", {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"},
         "Incorrect option -[/x]", 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.keys);
        LurvikRun r = run_lurvik({"/beep", "*", "/x"}, LurvikOptions().with_env(UTF8)
                                     .with_env(NO_BOARDS).with_env(c.keys).in(dir.path()));
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        std::vector<std::string> named;
        // Collects the names in this fixed order, whatever their order in the output. b.wav counts
        // in every row because its name is printed before the key arrives.
        for (const char* n : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"})
            if (r.out.find(std::string("[") + n + "]") != std::string::npos) named.push_back(n);
        EXPECT_EQ(named, c.named) << r.out;
    }
}

} // namespace
