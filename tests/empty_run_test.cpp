// Runs that sound nothing, rendered to a WAV file: an empty data chunk on the
// -86 board and on the software methods, on the default machine and on one
// with only the beeper, and runs that end at once. Each ends with its own
// status and messages, nothing else on stderr (under the sanitizers: nothing
// undefined on the way), and its output is a valid WAV file: silent, but for
// the click of the beeper's setup when a beeper method starts.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <algorithm>
#include <string>
#include <vector>
#include "support/run_lurvik.h"
#include "support/sound_file.h"
#include "support/wave_bytes.h"

namespace {

const std::string NO_FM = "FM音源ボードが搭載されていません\n";

struct empty_case {
    const char* machine;           // LURVIK_MACHINE
    std::vector<std::string> args;
    int status;
    std::string out_has;           // a text that standard output holds ("" = anything)
    bool silent = true;            // false: the beeper method's setup clicks
};

TEST(EmptyRun, EndsCleanlyAndLeavesSilence) {
    const empty_case cases[] = {
        {"pc9821", {"e.wav"}, 0, "played"},
        {"pc9821", {"/beep", "e.wav"}, 0, "played", false},
        {"pc9821", {"/psg", "e.wav"}, 0, "played"},
        {"pc9801-beep", {"e.wav"}, 0, "played", false},
        {"pc9801-beep", {"/beep", "e.wav"}, 0, "played", false},
        {"pc9801-beep", {"/psg", "e.wav"}, 1, NO_FM},
        // Runs that end at once: nothing played at all.
        {"pc9801-beep", {"/psg"}, 1, NO_FM},
        {"pc9821", {"/beep"}, 0, ""},
        {"pc9821", {"none.wav"}, 0, ""},
        {"pc9821", {}, 1, "Usage:"},
    };
    for (const empty_case& c : cases) {
        TempDir dir;
        dir.write("e.wav", WaveBytes().riff().fmt(1, 1, 11025, 8).data({}).bytes());
        std::string out = dir.path() + "/out.wav";
        std::string what = std::string(c.machine);
        for (const std::string& a : c.args) what += " " + a;
        LurvikRun r = run_lurvik(c.args, LurvikOptions()
                                             .in(dir.path())
                                             .with_env(std::string("LURVIK_MACHINE=") + c.machine)
                                             .with_env("LURVIK_OUT=wav:" + out)
                                             .with_env("LURVIK_CONSOLE=utf8"));
        EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
        bool missing = c.args == std::vector<std::string>{"none.wav"};
        EXPECT_EQ(r.err, missing ? " [none.wav] - not found\n" : "") << what;
        EXPECT_NE(r.out.find(c.out_has), std::string::npos) << what << ": " << r.out;

        // A run may create its output only once it has something to write;
        // whatever it leaves must be a whole WAV file.
        struct stat st;
        if (stat(out.c_str(), &st) != 0) continue;
        SoundFile f = read_sound_file(out);
        ASSERT_TRUE(f.opened) << what << ": " << f.error;
        EXPECT_EQ(f.channels, 2) << what;
        EXPECT_EQ(f.rate, 44100) << what;
        EXPECT_EQ(f.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV) << what;
        EXPECT_EQ(f.decoded, f.frames) << what;
        if (c.silent) {
            EXPECT_EQ(std::count(f.samples.begin(), f.samples.end(), 0), long(f.samples.size())) << what;
        }
    }
}

} // namespace
