// The terminal's title while a file plays: the file's name and the emulated
// time since it was opened, the terminal's own title pushed first and put
// back on every way out; none without a terminal or on a dumb one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <functional>
#include <string>
#include "support/pty_run.h"
#include "support/run_lurvik.h"
#include "support/sound_file.h"
#include "support/wave_bytes.h"

namespace {

const std::string PUSH = "\x1b[22;0t", POP = "\x1b[23;0t", OSC = "\x1b]0;";
const std::string DASH = "\xE2\x80\x94";

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// One push before the first title, one pop after the last.
void expect_put_back(const std::string& text, const std::string& what) {
    EXPECT_EQ(count_of(text, PUSH), 1u) << what << "\n" << text;
    EXPECT_EQ(count_of(text, POP), 1u) << what << "\n" << text;
    size_t first = text.find(OSC), last = text.rfind(OSC);
    ASSERT_NE(first, std::string::npos) << what << "\n" << text;
    EXPECT_LT(text.find(PUSH), first) << what;
    EXPECT_GT(text.find(POP), text.find('\a', last)) << what;
}

struct way_out {
    const char* name;
    const char* out;                         // LURVIK_OUT; null: a file
    std::function<void(PtyRun&)> end;        // what ends the run, once it plays
    bool by_signal;
};

TEST(Title, ShowsTheFileAndItsTimeAndIsPutBackOnEveryWayOut) {
    TempDir dir;
    std::string tone = tone_wav(dir, "tone.wav", 1.2);
    const way_out cases[] = {
        {"the end", nullptr, nullptr, false}, // an unpaced render to a file
        {"q", "device", [](PtyRun& r) { r.type("q"); }, false},
        {"Esc", "device", [](PtyRun& r) { r.type("\x1b"); }, false},
        {"SIGTERM", "device", [](PtyRun& r) { kill(r.pid, SIGTERM); }, true},
        {"SIGHUP", "device", [](PtyRun& r) { kill(r.pid, SIGHUP); }, true},
    };
    for (const way_out& c : cases) {
        std::string out = c.out ? c.out : "wav:" + dir.path() + "/out.wav";
        PtyRun run({tone}, {"LURVIK_OUT=" + out, "SDL_AUDIODRIVER=dummy", "TERM=xterm-256color"});
        std::string first_title = OSC + "lurvik " + DASH + " tone.wav 0:00\a";
        ASSERT_NE(run.wait_for(first_title), std::string::npos) << c.name << "\n" << run.text();
        if (c.end) c.end(run);
        int status = run.wait_end();
        if (c.by_signal) {
            EXPECT_TRUE(WIFSIGNALED(status)) << c.name << ": " << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": " << status;
        }
        std::string text = run.text();
        if (!c.end) {
            EXPECT_NE(text.find(OSC + "lurvik " + DASH + " tone.wav 0:01\a"), std::string::npos) << text;
        }
        expect_put_back(text, c.name);
    }
}

TEST(Title, ControlCharactersOfTheNameCannotEndIt) {
    // A BEL or an ESC in the name would end the title early and let the
    // rest of the name through to the terminal as text or controls.
    TempDir dir;
    std::string tone = tone_wav(dir, "bell\a\x1b.wav", 0.1);
    PtyRun run({tone}, {"LURVIK_OUT=null", "TERM=xterm"});
    run.wait_end();
    std::string text = run.text();
    size_t start = text.find(OSC);
    ASSERT_NE(start, std::string::npos) << text;
    std::string title = text.substr(start + OSC.size(), text.find('\a', start) - start - OSC.size());
    EXPECT_EQ(title, "lurvik " + DASH + " bell\xE2\x90\x87\xE2\x90\x9B.wav 0:00");
    // A Shift-JIS console gets the title in its own code page.
    PtyRun sjis({tone}, {"LURVIK_OUT=null", "TERM=xterm", "LURVIK_CONSOLE=cp932"});
    sjis.wait_end();
    EXPECT_NE(sjis.text().find(OSC + "lurvik - bell??.wav 0:00\a"), std::string::npos) << sjis.text();
}

TEST(Title, NoneOnADumbTerminalOrWithoutATerminal) {
    TempDir dir;
    std::string tone = tone_wav(dir, "tone.wav", 0.1);
    for (const char* term : {"TERM=dumb", "TERM"}) {
        PtyRun run({tone}, {"LURVIK_OUT=null", term});
        run.wait_end();
        EXPECT_NE(run.text().find("played"), std::string::npos) << term << "\n" << run.text();
        EXPECT_EQ(run.text().find("\x1b]"), std::string::npos) << term;
        EXPECT_EQ(run.text().find("[22;"), std::string::npos) << term;
    }
    LurvikRun r = run_lurvik({tone}, LurvikOptions().with_env("TERM=xterm"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("\x1b]"), std::string::npos);
    EXPECT_EQ(r.err.find("\x1b]"), std::string::npos);
}

} // namespace
