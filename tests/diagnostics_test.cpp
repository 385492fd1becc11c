// The host's words beside the program's: the board's rate refusal explained,
// paths that the program takes as options named, options' white space as typed.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <algorithm>
#include <string>
#include <vector>

#include "host/explain.h"
#include "pcm86/pcm86_player.h"
#include "support/run_lurvik.h"
#include "support/sound_file.h"
#include "support/wave_bytes.h"

namespace {

// Runs the lurvik program with chosen arguments and environment settings, then compares its exit
// status, standard output and standard error as separate results. Two checks work differently: the
// listed board rates are held against the player's own rate lookup, and the manual page is
// rendered and searched for the messages. The machine settings defined first decide which sound
// boards a run sees, and so which refusals it can meet.
const char NO_BOARDS[] = "LURVIK_MACHINE=pcm86=off,fm=off";
// Keeps the PCM board in the machine, so that its rate limits apply to the files played.
const char PCM86_ONLY[] = "LURVIK_MACHINE=pcm86=0x40,fm=off";

// The refusal as the program prints it, in code page 932.
const char REFUSAL_CP932[] =
    "\x82\xb1\x82\xcc\x8e\xfc\x94\x67\x90\x94\x82\xcd" "PC9801-86"
    "\x83\x7b\x81\x5b\x83\x68\x82\xc5\x82\xcc\x8d\xc4\x90\xb6\x82\xcd\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\n";

// The rates that the host's line lists, read back from it.
std::vector<uint32_t> listed_rates() {
    // Rate 1 is not one the board takes, so a line comes back. The file name holds no parenthesis,
    // so the first "(" opens the list.
    std::string line = explain_rate_line("x.wav", 1);
    std::string list = line.substr(line.find('(') + 1);
    list = list.substr(0, list.find(')'));
    std::vector<uint32_t> rates;
    // The header has no step because the two branches advance differently: one character past a
    // separator or word, or past a whole number. "11025 or 11030, 8270" gives 11025, 11030, 8270.
    for (size_t i = 0; i < list.size();) {
        if (list[i] < '0' || list[i] > '9') {
            i++;
            continue;
        }
        // If digits ran to the end of the list, end would be npos: substr then stops at the end
        // and i = npos ends the loop.
        size_t end = list.find_first_not_of("0123456789", i);
        rates.push_back(uint32_t(std::stoul(list.substr(i, end - i))));
        i = end;
    }
    return rates;
}

TEST(RateRefusal, TheListedRatesAreExactlyThoseThePlayerTakes) {
    std::vector<uint32_t> rates = listed_rates();
    // The loop below tests membership alone, so a rate listed twice would show up just here.
    ASSERT_EQ(rates.size(), 9u);
    // Comparing in both directions catches a listed rate that the player refuses as well as an
    // accepted one that the line omits.
    for (uint32_t rate = 1; rate <= 200000; rate++) {
        bool listed = std::find(rates.begin(), rates.end(), rate) != rates.end();
        EXPECT_EQ(pcm86_rate_index(rate) >= 0, listed) << rate;
    }
}

TEST(RateRefusal, ACp932PipeKeepsTheProgramsBytesAndTheHostNamesFileAndRate) {
    TempDir dir;
    // The LIST chunk comes before fmt, so 48000 is not at the offset it has in a plain header.
    dir.write("song.wav", WaveBytes().riff().chunk("LIST", Bytes(5, 'x')).fmt(1, 1, 48000, 16).data(Bytes(8, 0)).bytes());
    std::vector<int16_t> samples(64, 0);
    // A FLAC file has no RIFF header, so its rate has to be found another way than for song.wav.
    ASSERT_TRUE(write_sound_file(dir.path() + "/other.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 32000, 1, samples));
    LurvikRun r = run_lurvik({"song.wav", "other.flac"},
                             LurvikOptions().in(dir.path()).with_env(PCM86_ONLY).with_env("LURVIK_CONSOLE=cp932"));
    // A file refused for its rate still leaves the exit status at 0.
    EXPECT_EQ(r.status, 0);
    // The program's text is the same for both files and names neither, hence the host's line for
    // each on standard error.
    EXPECT_EQ(r.out, std::string(REFUSAL_CP932) + REFUSAL_CP932);
    const std::string tail = " is not a rate of the PC-9801-86 board (44100, 33080, 22050, 16540, 11025 or 11030, "
                             "8270, 5520, 4130 Hz); /beep and /psg play other rates\n";
    EXPECT_EQ(r.err, "lurvik: song.wav: 48000 Hz" + tail + "lurvik: other.flac: 32000 Hz" + tail);
}

TEST(RateRefusal, ThePlayersOtherRefusalsGetNoHostLine) {
    TempDir dir;
    // 22050 is one of the board's rates, so a line about rates would be wrong here.
    dir.write("a.wav", WaveBytes().riff().fmt(1, 1, 22050, 16).data(Bytes(8, 0)).bytes());
    LurvikRun r = run_lurvik({"/i", "a.wav"}, LurvikOptions().in(dir.path()).with_env(PCM86_ONLY));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST(OptionPaths, AnArgumentThatLooksLikeAPathNamesTheOptionItBecame) {
    // Results depend on the host's root: /data, /Zz and /x must not exist, while /dev and /proc
    // must. The option is the first letter after the slash in lower case, so "/Zz/b" becomes /z.
    const struct {
        const char* arg;
        const char* line; // "" for none
    } cases[] = {
        {"/data/music/song.wav", "lurvik: \"/data/music/song.wav\" is taken as the option /d (one-bit beeper) "
                                 "(no host folder /data exists)\n"},
        {"/Zz/b", "lurvik: \"/Zz/b\" is taken as the option /z (one-bit beeper) (no host folder /Zz exists)\n"},
        {"/rip.FLAC", "lurvik: \"/rip.FLAC\" is taken as the option /r (repeat) "
                      "(a host path is taken as a file only below a folder at the host's root)\n"},
        {"/iPod.m3u8", "lurvik: \"/iPod.m3u8\" is taken as the option /i (chunk report) "
                       "(a host path is taken as a file only below a folder at the host's root)\n"},
        {"/x/y.ogg", "lurvik: \"/x/y.ogg\" is taken as an option, which the program refuses "
                     "(no host folder /x exists)\n"},
        // Options as typed, and host paths that do exist: nothing to say.
        {"/d", ""},
        {"/r+", ""},
        {"/dev", ""},
        {"-p", ""},
        {"/proc/self/nothere.wav", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        LurvikRun r = run_lurvik({c.arg, "/i-"}, LurvikOptions().with_env(NO_BOARDS));
        // What follows the note is the program's own (such as its refusal).
        EXPECT_EQ(r.err.substr(0, std::string(c.line).size()), c.line);
        // With an empty expected line the prefix check compares "" with "" and passes on any
        // output, so silence needs this search.
        if (!*c.line) {
            EXPECT_EQ(r.err.find("lurvik: \""), std::string::npos) << r.err;
        }
    }
}

TEST(OptionWhiteSpace, TheNumbersWhiteSpaceReachesTheProgramAsTyped) {
    TempDir dir;
    // 0x80 is the middle level of unsigned 8-bit samples, so the file is silent.
    dir.write("a.wav", WaveBytes().riff().fmt(1, 1, 8000, 8).data(Bytes(16, 0x80)).bytes());
    for (const char* space : {"\t", "\n", "\v", "\f", "\r", " \t "}) {
        // Printed as a number, since the character itself would be invisible in a failure: 9 for a
        // tab, 32 for the mixed case.
        SCOPED_TRACE(int(space[0]));
        // The white space sits inside one argument, between the option letter and its number.
        LurvikRun r = run_lurvik({std::string("/s") + space + "11025", std::string("/v") + space + "2", "a.wav"},
                                 LurvikOptions().in(dir.path()).with_env(NO_BOARDS).with_env("LURVIK_CONSOLE=utf8"));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("[a.wav] ... played"), std::string::npos) << r.out;
    }
    // Another control is still no character the program sees raw: the refusal
    // echoes it visibly (U+241B for ESC).
    LurvikRun r = run_lurvik({"/x\x1b[2J"}, LurvikOptions().with_env(NO_BOARDS).with_env("LURVIK_CONSOLE=utf8"));
    EXPECT_EQ(r.status, 1);
    // The option is echoed in lower case, so "[2J" comes back as "[2j".
    EXPECT_EQ(r.err, "Incorrect option -[/x\u241b[2j]");
}

TEST(DiagnosticsPage, EveryMessageOfTheProgramsIsExplainedAndHelpPointsThere) {
    // The wide setting keeps long messages on one line; a wrapped message would not match the
    // searches below.
    LurvikRun page = run_program("/bin/sh", {"-c", "MANWIDTH=200 man -l " LURVIK_SOURCE_DIR "/doc/lurvik.1 2>/dev/null"});
    // Must stop the test here: without a page the heading is not found, and substr would throw.
    ASSERT_EQ(page.status, 0);
    // Drops what precedes the heading, so a message mentioned just in an earlier section does not
    // count.
    std::string diagnostics = page.out.substr(page.out.find("\nDIAGNOSTICS\n"));
    for (const char* message : {
             "Incorrect option -[ARG]", "Option[-s]の引数が不正です", "Option[-v]の引数が不正です",
             "PCMボードが搭載されていません", "FM音源ボードが搭載されていません",
             "この周波数はPC9801-86ボードでの再生はできません",
             "処理系におけるバグです。farcoreleftで返されたサイズをfarmallocで確保できません",
             " [NAME] - not found\n", " [NAME] - path too long", " [NAME] - not RIFF file", " [NAME] - not WAVE file",
             " [NAME] - not PCM file(packed file?)", " [NAME] - not found \"fmt \" CK.", " [NAME] - not found \"data\" CK.",
             " [NAME] - no channels in \"fmt \" CK.", " [NAME] - rate too low to play (N Hz)",
             "\"ARG\" is taken as the option /X"}) {
        EXPECT_NE(diagnostics.find(message), std::string::npos) << message;
    }
    LurvikRun help = run_lurvik({"--help"});
    EXPECT_NE(help.out.find("see DIAGNOSTICS in lurvik(1)"), std::string::npos);
}

} // namespace
