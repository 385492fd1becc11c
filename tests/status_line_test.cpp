// The program's status line on a terminal, drawn by the host with a host line
// under it: shown once however it wraps and the screen scrolls, drawn again
// after a resize and a stop, host notices above it at once; the screen is
// judged through a model of the terminal fed what the run wrote.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include "support/pty_run.h"
#include "support/run_lurvik.h"
#include "support/screen_model.h"
#include "support/sound_file.h"
#include "support/wave_bytes.h"

namespace {

const std::string FOLDER = "a_long_folder_name_so_that_the_status_line_wraps";
// Every host line has its gain, whatever its width leaves of the rest.
const std::string KEYS = "  gain ";

// How often 'what' occurs in the lines.
size_t lines_with(const std::vector<std::string>& lines, const std::string& what) {
    size_t n = 0;
    for (const std::string& l : lines)
        for (size_t at = l.find(what); at != std::string::npos; at = l.find(what, at + 1)) n++;
    return n;
}

// The final screen holds each file's last status once, whole, and nothing of
// the states before it nor of the host line.
void expect_clean(const ScreenModel& screen, const std::vector<std::string>& names, const std::string& end,
                  const std::string& what) {
    std::vector<std::string> lines = screen.lines();
    for (const std::string& name : names)
        EXPECT_EQ(lines_with(lines, FOLDER + "\\" + name + "] ... " + end), 1u) << what << ": " << name << "\n"
                                                                                << screen.dump();
    EXPECT_EQ(lines_with(lines, "playing now"), 0u) << what << "\n" << screen.dump();
    EXPECT_EQ(lines_with(lines, "] ..."), names.size()) << what << "\n" << screen.dump();
    EXPECT_EQ(lines_with(lines, FOLDER), names.size()) << what << "\n" << screen.dump();
    EXPECT_EQ(lines_with(lines, KEYS), 0u) << what << "\n" << screen.dump();
}

// True once process 'pid' is stopped (its state in /proc is T).
bool stopped(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

TEST(StatusLine, WrappedAndScrolledItIsShownOnce) {
    // Five files whose status lines are wider than the screen, on a screen
    // of six rows, so that every file's line scrolls the screen: a saved
    // cursor row would not follow it, and the line would be printed twice.
    // A name of 40 wide characters takes 80 columns, not 40: counted
    // wrong, its block would be a row off at either width.
    TempDir dir;
    dir.mkdir(FOLDER);
    std::string wide;
    for (int i = 0; i < 20; i++) wide += "\xE9\x9F\xB3\xE6\xA5\xBD"; // 音楽
    std::vector<std::string> names = {"one.wav", "two.wav", wide + ".wav", "four.wav", "five.wav"};
    std::vector<std::string> args;
    for (const std::string& n : names) args.push_back(tone_wav(dir, FOLDER + "/" + n, 0.2));
    for (unsigned short cols : {80, 40}) {
        PtyRun run(args, {"LURVIK_OUT=null", "TERM=xterm"}, {cols, 6, false});
        int status = run.wait_end();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cols << ": " << status;
        const std::string& text = run.text();
        EXPECT_EQ(text.find("\x1b[s"), std::string::npos) << cols;
        EXPECT_EQ(text.find("\x1b[u"), std::string::npos) << cols;
        EXPECT_NE(text.find(KEYS), std::string::npos) << cols << ": no host line\n" << text;
        ScreenModel screen(cols, 6);
        screen.feed(text);
        expect_clean(screen, names, "played", std::to_string(cols) + " columns");
    }
    // In a pipe the program's bytes go out as they are.
    LurvikRun piped = run_lurvik({args[0]}, LurvikOptions().with_env("TERM=xterm"));
    EXPECT_NE(piped.out.find("\x1b[s\x1b[u ["), std::string::npos) << piped.out;
    EXPECT_EQ(piped.out.find(KEYS), std::string::npos) << piped.out;
}

TEST(StatusLine, HostLineTellsTimeLengthDeviceAndPause) {
    TempDir dir;
    std::string tone = tone_wav(dir, "tone.wav", 2.5);
    // Wide enough for every key in words.
    PtyRun run({tone}, {"LURVIK_OUT=device", "SDL_AUDIODRIVER=dummy", "TERM=xterm"}, {120, 24, false});
    ASSERT_NE(run.wait_for("0:01 / 0:02  PC-9801-86 board, 22050 Hz  gain +0 dB  Space pause  S skip  q stop  "
                           "Right +10 s  Up +60 s  9/0 gain"),
              std::string::npos)
        << run.text();
    size_t from = run.text().size();
    run.type(" ");
    EXPECT_NE(run.wait_for("gain +0 dB  paused  Space pause  S skip  q stop  Right/Up seek  9/0 gain", 10, from),
              std::string::npos)
        << run.text();
    // The gain keys show at once, on the output's own gain=.
    from = run.text().size();
    run.type("9");
    EXPECT_NE(run.wait_for("gain -2 dB  paused", 10, from), std::string::npos) << run.text().substr(from);
    run.type(" ");
    int status = run.wait_end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ScreenModel screen(120, 24);
    screen.feed(run.text());
    EXPECT_EQ(lines_with(screen.lines(), KEYS), 0u) << screen.dump();
    EXPECT_EQ(lines_with(screen.lines(), "tone.wav] ... played"), 1u) << screen.dump();
}

TEST(StatusLine, HostLineNamesTheSoundPathTheProgramDrives) {
    TempDir dir;
    std::string tone = tone_wav(dir, "tone.wav", 2.5);
    const struct {
        const char* machine;
        const char* words;
    } cases[] = {
        {"pc9821", "0:01 / 0:02  PC-9801-86 board, 22050 Hz  gain"},
        {"pc9801-beep", "0:01 / 0:02  beeper, pulse-width  gain"},
        {"pc9801-26", "0:01 / 0:02  SSG  gain"},
    };
    for (const auto& c : cases) {
        PtyRun run({tone}, {"LURVIK_OUT=null", "TERM=xterm", std::string("LURVIK_MACHINE=") + c.machine}, {120, 24});
        int status = run.wait_end();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.machine << ": " << status;
        EXPECT_NE(run.text().find(c.words), std::string::npos) << c.machine << "\n" << run.text();
    }
}

TEST(StatusLine, ResizeDrawsItAgainAtTheNewWidth) {
    // Held by the pause key while the terminal narrows, so that no text of
    // the program's crosses the resize.
    TempDir dir;
    dir.mkdir(FOLDER);
    std::string tone = tone_wav(dir, FOLDER + "/tone.wav", 1.5);
    PtyRun run({tone}, {"LURVIK_OUT=device", "SDL_AUDIODRIVER=dummy", "TERM=xterm"}, {80, 10, false});
    ASSERT_NE(run.wait_for("playing now"), std::string::npos) << run.text();
    run.type(" ");
    ASSERT_NE(run.wait_for("paused  Space"), std::string::npos) << run.text();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ScreenModel screen(80, 10);
    screen.feed(run.text());
    size_t from = run.text().size();
    screen.resize(40, 10);
    run.resize(40, 10);
    ASSERT_NE(run.wait_for("  paused", 10, from), std::string::npos) << "no redraw\n" << run.text().substr(from);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    screen.feed(run.text().substr(from));
    // The host line is cut within the new width, never wrapped.
    std::vector<std::string> lines = screen.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("0:00"), std::string::npos) << screen.dump();
    EXPECT_EQ(lines_with(lines, "playing now"), 1u) << screen.dump();
    from = run.text().size();
    run.type(" ");
    int status = run.wait_end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    screen.feed(run.text().substr(from));
    expect_clean(screen, {"tone.wav"}, "played", "after the resize");
}

TEST(StatusLine, StopErasesItAndPutsTheTitleBackContinueDrawsBoth) {
    TempDir dir;
    dir.mkdir(FOLDER);
    std::string tone = tone_wav(dir, FOLDER + "/tone.wav", 1.5);
    PtyRun run({tone}, {"LURVIK_OUT=device", "SDL_AUDIODRIVER=dummy", "TERM=xterm"}, {40, 8, true});
    ASSERT_NE(run.wait_for("gain"), std::string::npos) << run.text();
    ASSERT_NE(run.wait_for("\x1b]0;"), std::string::npos) << run.text();
    kill(run.job, SIGTSTP);
    bool is_stopped = false;
    for (int i = 0; i < 1000 && !(is_stopped = stopped(run.job)); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(is_stopped);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string at_stop = run.text();
    // The terminal's own title is back and the block is gone while stopped:
    // the shell's prompt would start on a clean line.
    EXPECT_GT(at_stop.rfind("\x1b[23;0t"), at_stop.rfind("\x1b]0;")) << at_stop;
    ScreenModel screen(40, 8);
    screen.feed(at_stop);
    EXPECT_EQ(lines_with(screen.lines(), "playing now"), 0u) << screen.dump();
    EXPECT_EQ(lines_with(screen.lines(), KEYS), 0u) << screen.dump();
    EXPECT_EQ(screen.cursor_col(), 0);
    kill(run.job, SIGCONT);
    ASSERT_NE(run.wait_for("\x1b[22;0t", 10, at_stop.size()), std::string::npos) << "no title again";
    ASSERT_NE(run.wait_for("playing now", 10, at_stop.size()), std::string::npos) << "no redraw";
    int status = run.wait_end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    screen.feed(run.text().substr(at_stop.size()));
    expect_clean(screen, {"tone.wav"}, "played", "after the stop");
}

TEST(StatusLine, NoticeIsShownAtOnceAboveIt) {
    // No sound device: said while the first file plays, not after it.
    TempDir dir;
    dir.mkdir(FOLDER);
    std::string tone = tone_wav(dir, FOLDER + "/tone.wav", 0.5);
    PtyRun run({tone, tone}, {"LURVIK_OUT=device", "SDL_AUDIODRIVER=no-such-driver", "TERM=xterm"}, {40, 8, false});
    int status = run.wait_end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string& text = run.text();
    size_t notice = text.find("lurvik: no sound device");
    ASSERT_NE(notice, std::string::npos) << text;
    EXPECT_LT(notice, text.find("played")) << text;
    EXPECT_EQ(text.find("sound device", notice + 20), std::string::npos) << text;
    ScreenModel screen(40, 8);
    screen.feed(text);
    std::vector<std::string> lines = screen.lines();
    ASSERT_EQ(lines.size(), 3u) << screen.dump();
    EXPECT_EQ(lines[0].find("lurvik: no sound device"), 0u) << screen.dump();
    EXPECT_EQ(lines_with(lines, "tone.wav] ... played"), 2u) << screen.dump();
    EXPECT_EQ(lines_with(lines, KEYS), 0u) << screen.dump();
}

} // namespace

TEST(StatusLine, OutputFailureLeavesItsMessageOnALineOfItsOwn) {
    // A trace that cannot be written ends the run at once (status 3) while
    // the block stands: the host line goes first, so the message does not
    // land on its end, and the status text stays.
    TempDir dir;
    std::string tone = tone_wav(dir, "tone.wav", 2.0);
    PtyRun run({tone}, {"LURVIK_OUT=device", "SDL_AUDIODRIVER=dummy", "TERM=xterm", "LURVIK_TRACE=/dev/full"},
               {80, 24, false});
    int status = run.wait_end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    ScreenModel screen(80, 24);
    screen.feed(run.text());
    std::vector<std::string> lines = screen.lines();
    EXPECT_EQ(lines_with(lines, KEYS), 0u) << screen.dump();
    EXPECT_EQ(lines_with(lines, "tone.wav] ... "), 1u) << screen.dump();
    ASSERT_EQ(lines_with(lines, "No space left on device"), 1u) << screen.dump();
    for (const std::string& l : lines) {
        if (l.find("No space left") != std::string::npos) {
            EXPECT_EQ(l.find("lurvik: "), 0u) << screen.dump();
        }
    }
}
