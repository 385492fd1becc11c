// The sinks behind LURVIK_OUT: WAV and FLAC files readable with the right
// length, rate and samples; the live path under SDL's disk driver gives the
// file's samples; no device means one line and a silent run at the wall
// clock's pace; a value that does not parse stops the run with status 2.
#include <gtest/gtest.h>
#include <SDL.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#include "host/audio_sink.h"
#include "host/renderer.h"
#include "sound/convert.h"
#include "sound/mixer.h"
#include "support/pty_run.h"
#include "support/run_lurvik.h"
#include "support/sound_file.h"
#include "support/wave_bytes.h"

namespace {

const machine_time END = TICKS_PER_SECOND / 4;

// A beeper tone, SSG steps and a stretch of board frames.
sound_log test_log() {
    sound_log log;
    for (machine_time n = 0; n < 500; n++) log.beeper.push_back({n * (TICKS_PER_SECOND / 1000), uint8_t(n & 1)});
    for (machine_time n = 0; n < 50; n++) log.ssg.push_back({n * (TICKS_PER_SECOND / 400), 1, uint8_t(n % 16)});
    pcm_block b{TICKS_PER_SECOND / 20, TICKS_PER_SECOND / 22050, {}};
    for (int i = 0; i < 2205 * 2; i++) b.frames.push_back(int16_t(std::lround(9000 * std::sin(i * 0.01))));
    log.pcm.push_back(b);
    return log;
}

// Runs the log through the renderer in 5 ms pieces, as the pump does.
int render_to(const std::string& spec) {
    if (int status = renderer_open(spec.c_str())) return status;
    sound_log log = test_log();
    for (machine_time t = RENDER_PERIOD; t < END; t += RENDER_PERIOD) renderer_feed(log, t);
    renderer_close(log, END);
    return 0;
}

std::vector<int16_t> mixer_samples(int rate) {
    mixer m;
    mixer_open(m, rate);
    sound_log log = test_log(), part;
    std::vector<float> out;
    log.drain(END, part);
    mixer_render(m, part, END, out);
    mixer_finish(m, END, out);
    mixer_close(m);
    std::vector<int16_t> samples(out.size());
    sound_to_int16(out.data(), out.size(), samples.data());
    return samples;
}

struct file_case {
    const char* name;
    const char* options;
    int rate;
    int major_format;
};

TEST(Sink, FilesHoldTheRunAtTheirRate) {
    TempDir dir;
    for (file_case c : {file_case{"out.wav", "", 44100, SF_FORMAT_WAV}, {"out48.wav", ",rate=48000", 48000, SF_FORMAT_WAV},
                        {"out.flac", "", 44100, SF_FORMAT_FLAC}, {"OUT.FLAC", ",rate=22050", 22050, SF_FORMAT_FLAC}}) {
        std::string path = dir.path() + "/" + c.name;
        ASSERT_EQ(render_to("wav:" + path + c.options), 0) << c.name;
        SoundFile f = read_sound_file(path);
        EXPECT_EQ(f.rate, c.rate) << c.name;
        EXPECT_EQ(f.channels, 2) << c.name;
        EXPECT_EQ(f.format & SF_FORMAT_TYPEMASK, c.major_format) << c.name;
        EXPECT_EQ(f.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16) << c.name;
        // A quarter of a second, and the board's fade and the resampler's tail after it.
        EXPECT_GE(f.samples.size(), 2 * size_t(std::ceil(c.rate / 4.0))) << c.name;
        EXPECT_LE(f.samples.size(), 2 * size_t(std::ceil(c.rate * 0.27))) << c.name;
        EXPECT_EQ(f.samples, mixer_samples(c.rate)) << c.name;
    }
}

// The bytes of a file, as 16-bit samples.
std::vector<int16_t> raw_samples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

TEST(Sink, DeviceGetsTheSamplesAFileGets) {
    // SDL's disk driver writes what the device would play, silence included
    // while the queue is empty; the run's samples follow the silence.
    TempDir dir;
    std::string disk = dir.path() + "/device.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", disk.c_str(), 1);
    ASSERT_EQ(render_to("device"), 0);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    std::vector<int16_t> live = raw_samples(disk);
    std::vector<int16_t> file = mixer_samples(48000);
    size_t a = 0, b = 0;
    while (a < live.size() && live[a] == 0) a++;
    while (b < file.size() && file[b] == 0) b++;
    ASSERT_EQ(a % 2, b % 2);
    ASSERT_GE(live.size() - a, file.size() - b);
    EXPECT_TRUE(std::equal(file.begin() + b, file.end(), live.begin() + a));
}

TEST(Sink, LiveRunGetsTheSamplesOfAFileRun) {
    // The whole program: a third of a second at 44.1 kHz through the -86
    // board, once live under SDL's disk driver (paced: about real time), once
    // into a file at the device's rate.
    TempDir dir;
    Bytes samples;
    for (int i = 0; i < 44100 / 3; i++) {
        int v = int(std::lround(12000 * std::sin(2 * M_PI * 440 * i / 44100.0)));
        for (int ch = 0; ch < 2; ch++, v = -v) samples.push_back(uint8_t(v)), samples.push_back(uint8_t(v >> 8));
    }
    std::string wav = dir.write("tone.wav", WaveBytes().riff().fmt(1, 2, 44100, 16).data(samples).bytes());
    std::string disk = dir.path() + "/device.raw", file = dir.path() + "/file.wav";
    LurvikRun live = run_lurvik({wav}, LurvikOptions()
                                           .with_env("LURVIK_OUT=device")
                                           .with_env("SDL_AUDIODRIVER=disk")
                                           .with_env("SDL_DISKAUDIODELAY") // the device's own pace
                                           .with_env("SDL_DISKAUDIOFILE=" + disk));
    LurvikRun run = run_lurvik({wav}, LurvikOptions().with_env("LURVIK_OUT=wav:" + file + ",rate=48000"));
    ASSERT_EQ(live.status, 0) << live.err;
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<int16_t> heard = raw_samples(disk), kept = read_sound_file(file).samples;
    size_t a = 0, b = 0;
    while (a < heard.size() && heard[a] == 0) a++;
    while (b < kept.size() && kept[b] == 0) b++;
    ASSERT_GT(kept.size() - b, 2u * 15000);
    ASSERT_GE(heard.size() - a, kept.size() - b);
    auto diff = std::mismatch(kept.begin() + b, kept.end(), heard.begin() + a);
    EXPECT_TRUE(diff.first == kept.end()) << "from sample " << (diff.first - kept.begin()) << " of " << kept.size()
                                          << " (first sound at " << b << "; live at " << a << ")";
}

// Runs 'f' with standard error going to a string.
template <class F>
std::string stderr_of(F f) {
    std::fflush(stderr);
    FILE* tmp = std::tmpfile();
    int saved = dup(2);
    dup2(fileno(tmp), 2);
    f();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::rewind(tmp);
    std::string text;
    for (int ch; (ch = std::fgetc(tmp)) != EOF;) text += char(ch);
    std::fclose(tmp);
    return text;
}

TEST(Sink, NoDeviceSaysHowToRenderAndRunsSilent) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    int status = -1, rate = 0;
    // The device is looked for when there is first sound to render.
    sound_log log = test_log();
    std::string err = stderr_of([&] {
        status = renderer_open("device");
        renderer_feed(log, RENDER_PERIOD);
        rate = renderer_rate();
        renderer_feed(log, 2 * RENDER_PERIOD);
    });
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rate, 48000);
    EXPECT_NE(err.find("LURVIK_OUT=wav:out.wav"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err; // one line
    renderer_close(log, END);
}

TEST(Sink, RunWithNothingToRenderNeverLooksForTheDevice) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    std::string err = stderr_of([&] {
        sound_log empty;
        EXPECT_EQ(renderer_open("device"), 0);
        renderer_close(empty, END);
    });
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(err, "");
}

TEST(Sink, DeviceStartsOncePrimedAndKeepsItsQueueWhileHeld) {
    // SDL's disk driver takes the queue at the device's pace. A device that
    // started with a few milliseconds queued would play them and then a gap.
    TempDir dir;
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir.path() + "/device.raw").c_str(), 1);
    unsetenv("SDL_DISKAUDIODELAY");
    audio_sink s;
    std::string error;
    bool opened = sink_open_device(s, 48000, "", DEVICE_BUFFER_MS, error);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    ASSERT_TRUE(opened) << error;
    std::vector<float> tone(2 * size_t(s.rate) / 100); // 10 ms
    for (size_t i = 0; i < tone.size(); i++) tone[i] = float(i % 100 * 100);
    auto queued = [&] { return SDL_GetQueuedAudioSize(s.device); };
    auto wait = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };

    sink_write(s, tone.data(), tone.size() / 2);
    uint32_t first = queued();
    wait(100);
    EXPECT_EQ(queued(), first) << "playing before the queue was primed";
    for (int i = 0; i < 20; i++) sink_write(s, tone.data(), tone.size() / 2); // 210 ms in all
    wait(50);
    uint32_t playing = queued();
    EXPECT_LT(playing, 21 * first) << "not playing once primed";

    sink_hold(s, true);
    uint32_t held = queued();
    wait(100);
    EXPECT_EQ(queued(), held) << "the queue went on while held";
    EXPECT_GT(held, 0u);
    sink_hold(s, false);
    wait(100);
    EXPECT_LT(queued(), held) << "not going on after the hold";
    sink_close(s, false);
}

struct quiet_case {
    std::vector<std::string> args;
    const char* env; // one more variable, or null
    int status;
};

TEST(Sink, RunsThatPlayNothingNeverLookForTheDevice) {
    // A driver that cannot open: every look for the device says so.
    TempDir dir;
    std::string wav = tone_wav(dir, "tone.wav", 0.1);
    const quiet_case cases[] = {
        {{}, nullptr, 1},                             // the usage text
        {{"/h"}, nullptr, 1},
        {{"/i", wav}, nullptr, 0},                    // the chunk report
        {{"/x", wav}, nullptr, 1},                    // an option error
        {{dir.path() + "/missing.wav"}, nullptr, 0},  // nothing found
        {{wav}, "LURVIK_MACHINE=pcm86=bad", 2},       // an environment error
    };
    for (const quiet_case& c : cases) {
        LurvikOptions o = LurvikOptions().with_env("LURVIK_OUT=device").with_env("SDL_AUDIODRIVER=no-such-driver");
        if (c.env) o.with_env(c.env);
        LurvikRun r = run_lurvik(c.args, o);
        std::string what = c.args.empty() ? "no arguments" : c.args[0];
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
        EXPECT_EQ(r.err.find("sound device"), std::string::npos) << what << "\n" << r.err;
    }
    // Playing looks for it, once; also where the file makes no sound (the
    // SSG at volume 0 never changes a level), which still plays in real time.
    const std::vector<std::string> plays[] = {{wav, wav}, {"/psg", "/v0", wav}};
    for (const auto& args : plays) {
        LurvikRun r = run_lurvik(args, LurvikOptions().with_env("LURVIK_OUT=device").with_env("SDL_AUDIODRIVER=no-such-driver"));
        EXPECT_EQ(r.status, 0) << args[0] << "\n" << r.err;
        size_t at = r.err.find("lurvik: no sound device");
        EXPECT_NE(at, std::string::npos) << args[0] << "\n" << r.err;
        EXPECT_EQ(r.err.find("sound device", at + 20), std::string::npos) << args[0] << "\n" << r.err;
    }
}

TEST(Sink, NoDeviceLineWaitsForTheStatusLineToEnd) {
    // On a terminal the line would land inside "[name] ... playing now",
    // which ends only with its file; it comes after it, once.
    TempDir dir;
    std::string wav = tone_wav(dir, "tone.wav", 0.3);
    PtyRun run({wav, wav}, {"LURVIK_OUT=device", "SDL_AUDIODRIVER=no-such-driver", "TERM=dumb"});
    int status = run.wait_end();
    std::string text = run.text();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << text;
    size_t played = text.find("played      \r\n"), line = text.find("lurvik: no sound device");
    ASSERT_NE(played, std::string::npos) << text;
    ASSERT_NE(line, std::string::npos) << text;
    EXPECT_EQ(line, played + std::strlen("played      \r\n")) << text;
    EXPECT_EQ(text.find("sound device", line + 20), std::string::npos) << text;
}

// The bound of an unpaced render says so on standard error: on a terminal
// after the status line, which the STOP it gives ends.
TEST(Sink, BoundLineWaitsForTheStatusLineToEnd) {
    TempDir dir;
    std::string wav = tone_wav(dir, "tone.wav", 1.0);
    PtyRun run({"/r", wav}, {"LURVIK_OUT=null,max=0.2", "TERM=dumb"});
    int status = run.wait_end();
    std::string text = run.text();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << text;
    size_t stopped = text.find("stopped     \r\n"), line = text.find("lurvik: stopped as by STOP after 0.2 s");
    ASSERT_NE(stopped, std::string::npos) << text;
    ASSERT_NE(line, std::string::npos) << text;
    EXPECT_EQ(line, stopped + std::strlen("stopped     \r\n")) << text;
}

TEST(Sink, StopKeysDropTheDevicesQueueAtOnce) {
    // Half a second queued (buffer=500) on SDL's dummy driver, which plays in
    // real time: q ends the run without playing that half second out. The
    // bound is loose (a loaded machine); the queue alone would take 0.5 s.
    TempDir dir;
    std::string wav = tone_wav(dir, "tone.wav", 4.0);
    for (const char* key : {"q", "\x03"}) {
        PtyRun run({wav}, {"LURVIK_OUT=device,buffer=500", "SDL_AUDIODRIVER=dummy", "TERM=dumb"});
        ASSERT_NE(run.wait_for("playing now"), std::string::npos) << run.text();
        std::this_thread::sleep_for(std::chrono::milliseconds(800)); // the queue full
        auto t0 = std::chrono::steady_clock::now();
        run.type(key);
        int status = run.wait_end();
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << run.text();
        EXPECT_NE(run.text().find("stopped"), std::string::npos) << run.text();
        EXPECT_LT(took, 0.4) << key;
        std::printf("from the key to the end: %.0f ms\n", took * 1000);
    }
}

TEST(Sink, SilentSinkKeepsToTheWallClock) {
    audio_sink s;
    sink_open_silent(s, 48000);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i <= 60; i++) sink_pace(s, i * 0.005); // 0.3 s of emulated time
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(elapsed, 0.3 - 0.1 - 0.01); // at most 100 ms ahead
    sink_close(s);
}

TEST(Sink, UnparsableValueStopsTheRun) {
    TempDir dir;
    std::string wav = dir.write("a.wav", WaveBytes().riff().fmt(1, 1, 11025, 8).data(Bytes(100, 0x80)).bytes());
    for (std::string value : std::vector<std::string>{"bogus", "Device", "wav:", "wav:x.wav,rate=abc", "wav:x.wav,rate=100",
                              "wav:x.wav,rate=48000x", "wav:" + dir.path() + "/no/such/dir/x.wav"}) {
        LurvikRun r = run_lurvik({wav}, LurvikOptions().with_env("LURVIK_OUT=" + value).in(dir.path()));
        EXPECT_EQ(r.status, 2) << value;
        EXPECT_NE(r.err.find("LURVIK_OUT"), std::string::npos) << value << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << value << ": " << r.err;
        EXPECT_EQ(r.out, "") << value;
    }
}

} // namespace
