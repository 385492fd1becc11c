// The pause key under a terminal: Space holds the run on the host (emulated
// time and the sound stand still, the program sees nothing of it) until the
// next Space; a STOP key or a signal still ends a held run. The sink side:
// a held device keeps its queue.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <string>
#include <thread>
#include "support/pty_run.h"
#include "support/sound_file.h"
#include "support/trace_reader.h"
#include "support/wave_bytes.h"

namespace {

const std::string PAUSED_TITLE = " paused\a";

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits until 'path' is longer than 'size'.
bool grows_past(const std::string& path, int64_t size, int timeout_ms = 5000) {
    for (int waited = 0; waited < timeout_ms; waited += 2, sleep_ms(2))
        if (file_size(path) > size) return true;
    return false;
}

TEST(Pause, SpaceHoldsTheRenderAndTheProgramNeverSeesIt) {
    // A render to a file, repeating: unpaced, it would write many seconds of
    // sound in the time the test waits while it is held.
    TempDir dir;
    std::string wav = tone_wav(dir, "tone.wav", 1.0), out = dir.path() + "/out.wav", trace = dir.path() + "/trace";
    PtyRun run({"/r", wav}, {"LURVIK_OUT=wav:" + out, "LURVIK_TRACE=" + trace, "TERM=xterm"});
    ASSERT_NE(run.wait_for("playing now"), std::string::npos) << run.text();
    run.type(" ");
    size_t first = run.wait_for(PAUSED_TITLE);
    ASSERT_NE(first, std::string::npos) << run.text();
    int64_t sound = file_size(out), traced = file_size(trace);
    sleep_ms(300);
    EXPECT_TRUE(run.running());
    EXPECT_EQ(file_size(out), sound) << "the render went on while held";
    EXPECT_EQ(file_size(trace), traced) << "emulated time went on while held";

    // Space again: on it goes.
    run.type(" ");
    EXPECT_TRUE(grows_past(out, sound)) << "not going on after the second Space";
    // Held again, q (STOP) lets it go on and stop.
    run.type(" ");
    ASSERT_NE(run.wait_for(PAUSED_TITLE, 10, first + 1), std::string::npos) << run.text();
    run.type("q");
    int status = run.wait_end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << run.text();
    EXPECT_NE(run.text().find("stopped"), std::string::npos) << run.text();
    EXPECT_TRUE(same_terminal_mode(run.mode(), run.before));
    expect_whole_wav(out, "held render");

    // The keyboard interface saw the STOP key and nothing of the Spaces.
    bool stop_seen = false;
    for (const trace_event& e : read_trace_file(trace).events) {
        if (e.kind != "key") continue;
        EXPECT_NE(e.port & 0x7F, 0x34u) << e.op;
        stop_seen = stop_seen || e.port == 0x60;
    }
    EXPECT_TRUE(stop_seen);
}

struct signal_case {
    int sig;
    bool program_sees_it; // the program's Ctrl-C handler: it stops and the run ends well
};

TEST(Pause, SignalsStillEndAHeldRun) {
    TempDir dir;
    std::string wav = tone_wav(dir, "tone.wav", 1.0), out = dir.path() + "/out.wav";
    for (signal_case c : {signal_case{SIGINT, true}, {SIGTERM, false}, {SIGHUP, false}}) {
        unlink(out.c_str());
        PtyRun run({"/r", wav}, {"LURVIK_OUT=wav:" + out, "TERM=xterm"});
        ASSERT_NE(run.wait_for("playing now"), std::string::npos) << c.sig << ": " << run.text();
        ASSERT_TRUE(grows_past(out, 0)) << c.sig; // made at the first sound
        run.type(" ");
        ASSERT_NE(run.wait_for(PAUSED_TITLE), std::string::npos) << c.sig << ": " << run.text();
        kill(run.pid, c.sig);
        int status = run.wait_end();
        if (c.program_sees_it) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.sig << ": " << status;
            EXPECT_NE(run.text().find("stopped"), std::string::npos) << c.sig << ": " << run.text();
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << c.sig << ": " << status;
        }
        EXPECT_TRUE(same_terminal_mode(run.mode(), run.before)) << c.sig;
        expect_whole_wav(out, "signal " + std::to_string(c.sig));
    }
}

} // namespace
