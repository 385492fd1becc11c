// The host's own commands as the first argument: --help and --version print
// on standard output and exit 0 whatever the environment says, and make no
// file; --list-devices names SDL's output devices or says in one line that
// there are none (status 3); any other spelling, or a later place, is the
// program's to refuse; a standard output that cannot be written is status 3.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <algorithm>
#include <string>
#include <vector>
#include "support/run_lurvik.h"
#include "support/sound_file.h"
#include "support/wave_bytes.h"

namespace {

int64_t count_lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(HostCommands, HelpAndVersionNeedNoEnvironmentAndMakeNoFile) {
    TempDir dir;
    std::string out = dir.path() + "/out.wav", trace = dir.path() + "/trace.txt";
    for (const char* command : {"--help", "--version"}) {
        // A sound file and a trace that a run would make, and a machine that
        // would stop a run at start-up: none of it is looked at.
        LurvikRun r = run_lurvik({command}, LurvikOptions()
                                                .with_env("LURVIK_OUT=wav:" + out)
                                                .with_env("LURVIK_TRACE=" + trace)
                                                .with_env("LURVIK_MACHINE=bogus")
                                                .with_env("SDL_AUDIODRIVER=no-such-driver"));
        EXPECT_EQ(r.status, 0) << command << ": " << r.err;
        EXPECT_EQ(r.err, "") << command;
        EXPECT_FALSE(r.out.empty()) << command;
        EXPECT_EQ(r.out.back(), '\n') << command;
        EXPECT_FALSE(exists(out)) << command;
        EXPECT_FALSE(exists(trace)) << command;
    }
}

TEST(HostCommands, HelpCoversUsageKeysAndExitStatuses) {
    LurvikRun r = run_lurvik({"--help"});
    ASSERT_EQ(r.status, 0);
    for (const char* part : {"Usage: lurvik [Options] wavefilename", "/pcm", "/beep", "/psg", "/sN", "/vN", "/r+",
                             "/i-", "--list-devices", "device[:NAME][,buffer=MS]", "Esc", "Exit status:"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    // Every format of the table, and what happens to a file that exists.
    for (const char* part : {"wav:", "flac:", "ogg:", "opus:", "mp3:", "bits=16, 24 or 32f", "is replaced"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    // The text fits a terminal of 80 columns.
    size_t start = 0;
    for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 79u) << r.out.substr(start, end - start);
}

TEST(HostCommands, VersionIsTheProgramsThenTheLinkedLibraries) {
    LurvikRun r = run_lurvik({"--version"});
    ASSERT_EQ(r.status, 0);
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(r.out.substr(start, end - start));
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0], "lurvik 1.50");
    // The same version as the program's own usage text ("lurvik  Ver 1.50 : ...").
    LurvikRun usage = run_lurvik({"/h"});
    EXPECT_NE(usage.out.find("Ver " + lines[0].substr(7) + " "), std::string::npos) << usage.out;
    const char* names[] = {"SDL2 ", "libsndfile ", "libsoxr "};
    for (int i = 0; i < 3; i++) {
        std::string name = names[i];
        ASSERT_EQ(lines[i + 1].compare(0, name.size(), name), 0) << lines[i + 1];
        std::string v = lines[i + 1].substr(name.size());
        EXPECT_TRUE(!v.empty() && v[0] >= '0' && v[0] <= '9' && v.find('.') != std::string::npos) << lines[i + 1];
    }
}

TEST(HostCommands, ListDevicesNamesWhatSdlOffers) {
    // SDL's dummy driver offers its one default device.
    LurvikRun r = run_lurvik({"--list-devices"}, LurvikOptions().with_env("SDL_AUDIODRIVER=dummy"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "System audio output device\n");
    EXPECT_EQ(r.err, "");
}

TEST(HostCommands, ListDevicesWithoutAudioIsOneLineAndStatus3) {
    LurvikRun r = run_lurvik({"--list-devices"}, LurvikOptions().with_env("SDL_AUDIODRIVER=no-such-driver"));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(count_lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("no sound output"), std::string::npos) << r.err;
}

TEST(HostCommands, OtherSpellingsAndPlacesReachTheProgram) {
    TempDir dir;
    std::string wav = tone_wav(dir, "a.wav", 0.05);
    struct arg_case {
        std::vector<std::string> args;
        std::string err;
    };
    for (const arg_case& c : {arg_case{{"--HELP"}, "Incorrect option -[--help]"},
                              {{"--help=1"}, "Incorrect option -[--help=1]"},
                              {{"/beep", "--version"}, "Incorrect option -[--version]"},
                              {{wav, "--list-devices"}, "Incorrect option -[--list-devices]"}}) {
        LurvikRun r = run_lurvik(c.args, LurvikOptions().with_env("SDL_AUDIODRIVER=dummy"));
        EXPECT_EQ(r.status, 1) << c.args.back();
        EXPECT_EQ(r.err, c.err) << c.args.back();
        EXPECT_EQ(r.out.find("System audio output device"), std::string::npos) << c.args.back();
    }
}

TEST(HostCommands, StandardOutputThatCannotBeWrittenIsStatus3) {
    for (const char* command : {"--help", "--version"}) {
        LurvikRun r = run_lurvik({command}, LurvikOptions().stdout_to("/dev/full"));
        EXPECT_EQ(r.status, 3) << command;
        EXPECT_EQ(r.err, "lurvik: standard output: No space left on device\n") << command;
    }
    LurvikRun r = run_lurvik({"--list-devices"},
                             LurvikOptions().with_env("SDL_AUDIODRIVER=dummy").stdout_to("/dev/full"));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "lurvik: standard output: No space left on device\n");
}

} // namespace
