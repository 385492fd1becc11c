// What a run loads: SDL2 (and the X11, Wayland and sound-server libraries it
// pulls in) only when a device is listed or opened, so that --version, /i,
// the usage text and renders to files or the null sink start without it.
// The dynamic loader's own report (LD_DEBUG=files, on stderr) names every
// library a process loads.
#include <SDL.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "support/run_lurvik.h"
#include "support/sound_file.h"
#include "support/wave_bytes.h"

namespace {

bool loads_sdl(const LurvikRun& r) { return r.err.find("libSDL2") != std::string::npos; }

TEST(Startup, RunsWithoutADeviceNeverLoadSdl) {
    TempDir dir;
    std::string tone = tone_wav(dir, "tone.wav", 0.2);
    struct run_case {
        std::vector<std::string> args;
        std::string out; // LURVIK_OUT
        int status;
    };
    const run_case cases[] = {
        {{"--version"}, "null", 0},
        {{"--help"}, "null", 0},
        {{"/h"}, "null", 1}, // the usage text
        {{"/i", tone}, "null", 0},
        {{tone}, "null", 0},
        {{"/beep", tone}, "null", 0},
        {{"/psg", tone}, "wav:" + dir.path() + "/out.wav", 0},
    };
    for (const run_case& c : cases) {
        LurvikRun r = run_lurvik(c.args, LurvikOptions().with_env("LD_DEBUG=files").with_env("LURVIK_OUT=" + c.out));
        EXPECT_EQ(r.status, c.status) << c.args[0] << "\n" << r.err.substr(0, 2000);
        EXPECT_FALSE(loads_sdl(r)) << c.args[0];
    }
}

TEST(Startup, TheDeviceLoadsSdlAndVersionThenSaysWhich) {
    // The loader's report does name SDL2 when it is loaded: the check above
    // is not blind. SDL's dummy driver offers its one device.
    LurvikRun r = run_lurvik({"--list-devices"},
                             LurvikOptions().with_env("LD_DEBUG=files").with_env("SDL_AUDIODRIVER=dummy"));
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_TRUE(loads_sdl(r));
    // Before SDL2 is loaded, --version names the headers' version as such.
    LurvikRun v = run_lurvik({"--version"});
    ASSERT_EQ(v.status, 0);
    EXPECT_NE(v.out.find("\nSDL2 " + std::to_string(SDL_MAJOR_VERSION)), std::string::npos) << v.out;
    EXPECT_NE(v.out.find("(built with; loaded when a device opens)\n"), std::string::npos) << v.out;
}

} // namespace
