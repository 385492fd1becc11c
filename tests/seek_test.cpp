// The host's own keys beyond the pause, under a terminal: Right and Up seek
// on (the span is rendered unheard, so a file output lacks it), and keys
// typed before the player's keyboard handler is in never reach it. And
// LURVIK_OUT's gain=DB on what a file stores.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include "support/pty_run.h"
#include "support/run_lurvik.h"
#include "support/sound_file.h"
#include "support/wave_bytes.h"

namespace {

const std::string PAUSED_TITLE = " paused\a";
constexpr int RATE = 44100;

struct seek_case {
    const char* keys;   // typed while held, so that the seek starts where the hold is
    double dropped_s;   // how much less the file holds; < 0: all that was left
};

// Held by Space at the start, seeking keys typed, Space again: the render
// goes on unheard from the hold's point for the seek's length, and the rest
// of the file is there. A second press moves the target on; a seek past the
// end stops at the end of the file. The program sees no key: the file plays
// to its end, neither stopped nor skipped.
TEST(Seek, RightAndUpDropThatMuchFromTheOutput) {
    TempDir dir;
    std::string wav = tone_wav(dir, "tone.wav", 40.0), out = dir.path() + "/out.wav";
    const seek_case cases[] = {{"", 0}, {"\x1b[C", 10}, {"\x1bOC", 10}, {"\x1b[C\x1b[C", 20}, {"\x1b[A", -1}};
    int64_t whole = -1;
    for (const seek_case& c : cases) {
        std::string name = c.keys + (c.keys[0] == 0x1B);
        unlink(out.c_str());
        PtyRun run({wav}, {"LURVIK_OUT=wav:" + out, "TERM=xterm"});
        ASSERT_NE(run.wait_for("playing now"), std::string::npos) << name << ": " << run.text();
        run.type(" ");
        ASSERT_NE(run.wait_for(PAUSED_TITLE), std::string::npos) << name << ": " << run.text();
        int64_t held_at = std::max<int64_t>(0, file_size(out) - 44) / 4;
        run.type(c.keys);
        run.type(" ");
        int status = run.wait_end(60);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ": " << status << "\n" << run.text();
        EXPECT_EQ(run.text().find("stopped"), std::string::npos) << name << ": " << run.text();
        EXPECT_EQ(run.text().find("skipped"), std::string::npos) << name << ": " << run.text();
        EXPECT_TRUE(same_terminal_mode(run.mode(), run.before)) << name;
        expect_whole_wav(out, name);
        int64_t frames = read_sound_file(out).frames;
        if (c.dropped_s == 0) {
            whole = frames;
            EXPECT_NEAR(double(frames) / RATE, 40.0, 0.5);
        } else if (c.dropped_s > 0) {
            // To a couple of frames: a span of the mixer's output cut in proportion to its time.
            EXPECT_NEAR(double(whole - frames) / RATE, c.dropped_s, 0.002) << name;
        } else {
            // Only what came before the hold, less than a file block (64 KiB) after what it showed then.
            EXPECT_GE(frames, held_at) << name;
            EXPECT_LT(frames, held_at + 16384 + RATE / 100) << name;
        }
    }

    // A folder's output lacks the span the same way (its file starts at
    // the first sound: its whole is its own).
    std::string folder = dir.path() + "/outs/", in_folder = folder + "tone.wav";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    int64_t folder_frames[2];
    for (int seek = 0; seek < 2; seek++) {
        unlink(in_folder.c_str());
        PtyRun run({wav}, {"LURVIK_OUT=wav:" + folder, "TERM=xterm"});
        ASSERT_NE(run.wait_for("playing now"), std::string::npos) << run.text();
        // Held once the file has begun (at the first sound): a seek from
        // before that point would drop less of what the file holds.
        for (int i = 0; i < 2000 && file_size(in_folder) <= 44; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        run.type(" ");
        ASSERT_NE(run.wait_for(PAUSED_TITLE), std::string::npos) << run.text();
        run.type(seek ? "\x1b[C " : " ");
        int status = run.wait_end(60);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << run.text();
        expect_whole_wav(in_folder, "folder");
        folder_frames[seek] = read_sound_file(in_folder).frames;
    }
    EXPECT_NEAR(double(folder_frames[0] - folder_frames[1]) / RATE, 10, 0.002);
}

// Typed before the player's handler is in (here, before the run has even
// started), the keys go to the system, as on the machine; the player never
// sees them: S does not skip, q does not stop, Space does not start held.
TEST(Seek, KeysTypedBeforeThePlayersHandlerNeverReachIt) {
    TempDir dir;
    std::string wav = tone_wav(dir, "tone.wav", 1.0), out = dir.path() + "/out.wav";
    for (const char* keys : {"s", "q", " "}) {
        unlink(out.c_str());
        PtyRun run({wav}, {"LURVIK_OUT=wav:" + out, "TERM=xterm"});
        run.type(keys);
        int status = run.wait_end(20);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << keys << ": " << status << "\n" << run.text();
        EXPECT_EQ(run.text().find("skipped"), std::string::npos) << keys << ": " << run.text();
        EXPECT_EQ(run.text().find("stopped"), std::string::npos) << keys << ": " << run.text();
        EXPECT_EQ(run.text().find(PAUSED_TITLE), std::string::npos) << keys << ": " << run.text();
        EXPECT_NEAR(double(read_sound_file(out).frames) / RATE, 1.0, 0.1) << keys;
    }
}

// Renders the tone into 'out' with LURVIK_OUT's options 'options'.
SoundFile render(const TempDir& dir, const std::string& wav, const std::string& options) {
    std::string out = dir.path() + "/gain.wav";
    unlink(out.c_str());
    LurvikRun r = run_lurvik({wav}, LurvikOptions().with_env("LURVIK_OUT=wav:" + out + options));
    EXPECT_EQ(r.status, 0) << options << ": " << r.err;
    return read_sound_file(out);
}

// A 16-bit tone at a quarter of full scale.
std::string quiet_tone(const TempDir& dir) {
    Bytes samples;
    for (int i = 0; i < 11025; i++) {
        int16_t v = int16_t(std::lround(8000 * std::sin(2 * M_PI * 440 * i / 22050.0)));
        samples.push_back(uint8_t(v & 0xFF));
        samples.push_back(uint8_t((v >> 8) & 0xFF));
    }
    return dir.write("quiet.wav", WaveBytes().riff().fmt(1, 1, 22050, 16).data(samples).bytes());
}

// gain=DB scales the mix before its one rounding: +6 dB doubles every sample
// within that rounding, +20 dB saturates at full scale rather than wrap,
// -40 dB takes it a hundredth down; 0 is as without it. The range's ends are
// taken while their neighbours, and what is no number, are refused.
TEST(Gain, ScalesTheSamplesBeforeTheRoundingAndSaturates) {
    TempDir dir;
    std::string wav = quiet_tone(dir);
    SoundFile plain = render(dir, wav, ""), at0 = render(dir, wav, ",gain=0"), up6 = render(dir, wav, ",gain=6"),
              up20 = render(dir, wav, ",gain=20"), down40 = render(dir, wav, ",gain=-40");
    ASSERT_GT(plain.samples.size(), size_t(RATE / 4));
    EXPECT_EQ(at0.samples, plain.samples);
    ASSERT_EQ(up6.samples.size(), plain.samples.size());
    ASSERT_EQ(up20.samples.size(), plain.samples.size());
    ASSERT_EQ(down40.samples.size(), plain.samples.size());
    auto factor = [](double db) { return std::pow(10.0, db / 20.0); };
    int peak = 0, top = 0, bottom = 0;
    size_t off[3] = {0, 0, 0};
    for (size_t i = 0; i < plain.samples.size(); i++) {
        double v = plain.samples[i];
        peak = std::max(peak, std::abs(int(v)));
        // The plain sample is itself rounded: half a step of it, scaled, and half a step of the result.
        const struct {
            int16_t got;
            double db;
        } outs[3] = {{up6.samples[i], 6}, {up20.samples[i], 20}, {down40.samples[i], -40}};
        for (size_t k = 0; k < 3; k++) {
            double f = factor(outs[k].db), want = std::clamp(v * f, -32768.0, 32767.0);
            off[k] += std::abs(outs[k].got - want) > 0.5 * f + 0.5;
        }
        top += up20.samples[i] == 32767;
        bottom += up20.samples[i] == -32768;
    }
    EXPECT_GT(peak, 6000);
    EXPECT_LT(peak, 16000) << "the tone must be quiet enough not to saturate at +6 dB";
    EXPECT_EQ(off[0], 0u) << "+6 dB";
    EXPECT_EQ(off[1], 0u) << "+20 dB";
    EXPECT_EQ(off[2], 0u) << "-40 dB";
    EXPECT_GT(top, 100);
    EXPECT_GT(bottom, 100);

    for (const char* bad : {",gain=-40.5", ",gain=21", ",gain=x"}) {
        LurvikRun r = run_lurvik({wav}, LurvikOptions().with_env("LURVIK_OUT=wav:" + dir.path() + "/no.wav" + bad));
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("gain must be a number of decibels from -40 to +20"), std::string::npos) << bad << ": " << r.err;
        EXPECT_NE(access((dir.path() + "/no.wav").c_str(), F_OK), 0) << bad;
    }
}

} // namespace
