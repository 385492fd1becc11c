// The sound device that LURVIK_OUT chooses: device:NAME opens the device of
// that name (checked against SDL's list at start-up), buffer=MS sets how much
// sound is kept queued, and values that do not parse stop the run with one
// line and status 2. SDL's dummy and disk drivers stand in for a sound card.
#include <gtest/gtest.h>
#include <SDL.h>
#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "host/audio_sink.h"
#include "support/run_lurvik.h"
#include "support/sound_file.h"
#include "support/wave_bytes.h"

namespace {

const std::string DUMMY_DEVICE = "System audio output device"; // the one device of SDL's dummy and disk drivers

int64_t count_lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

off_t size_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(DeviceChoice, ANamedDevicePlaysTheRun) {
    // SDL's disk driver writes what its device plays into SDL_DISKAUDIOFILE.
    TempDir dir;
    std::string wav = tone_wav(dir, "tone.wav", 0.2);
    std::string disk = dir.path() + "/device.raw";
    for (const char* options : {"", ",buffer=40"}) {
        LurvikRun r = run_lurvik({wav}, LurvikOptions()
                                            .with_env("LURVIK_OUT=device:" + DUMMY_DEVICE + options)
                                            .with_env("SDL_AUDIODRIVER=disk")
                                            .with_env("SDL_DISKAUDIOFILE=" + disk));
        EXPECT_EQ(r.status, 0) << options << ": " << r.err;
        EXPECT_EQ(r.err.find("no sound device"), std::string::npos) << options << ": " << r.err;
        // A fifth of a second at 48000 Hz, 16-bit stereo, and the silence around it.
        EXPECT_GE(size_of(disk), 48000 / 5 * 4) << options;
        std::remove(disk.c_str());
    }
}

TEST(DeviceChoice, AnUnknownNameStopsTheRunNamingTheDevicesThereAre) {
    TempDir dir;
    std::string wav = tone_wav(dir, "tone.wav", 0.05);
    for (const char* name : {"Nope", "system audio output device", "System audio output device ", "System"}) {
        LurvikRun r = run_lurvik({wav}, LurvikOptions()
                                            .with_env(std::string("LURVIK_OUT=device:") + name)
                                            .with_env("SDL_AUDIODRIVER=dummy"));
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_EQ(r.err, "lurvik: LURVIK_OUT=device:" + std::string(name) + ": no sound output device is named \"" +
                             name + "\"; the devices are \"" + DUMMY_DEVICE + "\"\n");
    }
    // Where SDL's audio cannot start there is no device of any name.
    LurvikRun r = run_lurvik({wav}, LurvikOptions().with_env("LURVIK_OUT=device:Nope").with_env("SDL_AUDIODRIVER=no-such-driver"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(count_lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("\"Nope\""), std::string::npos) << r.err;
}

TEST(DeviceChoice, ValuesThatDoNotParseStopTheRun) {
    TempDir dir;
    std::string wav = tone_wav(dir, "tone.wav", 0.05);
    for (std::string value : std::vector<std::string>{"device:", "device:,buffer=50", "device,buffer=19", "device,buffer=2001", "device,buffer=",
                              "device,buffer=5x", "device,buffer=-50", "device,buffer=50,buffer=60", "device,max=3",
                              "device,rate=48000", "device,", "device,,buffer=50", "device:" + DUMMY_DEVICE + ",",
                              "device:" + DUMMY_DEVICE + ",buffer=10", "devices"}) {
        LurvikRun r = run_lurvik({wav}, LurvikOptions().with_env("LURVIK_OUT=" + value).with_env("SDL_AUDIODRIVER=dummy"));
        EXPECT_EQ(r.status, 2) << value;
        EXPECT_EQ(r.err.compare(0, 19 + value.size(), "lurvik: LURVIK_OUT=" + value), 0) << value << ": " << r.err;
        EXPECT_EQ(count_lines(r.err), 1) << value << ": " << r.err;
        EXPECT_EQ(r.out, "") << value;
    }
    // The ends of the range, with or without a name.
    for (std::string value : std::vector<std::string>{"device,buffer=20", "device,buffer=2000", "device:" + DUMMY_DEVICE + ",buffer=20"}) {
        LurvikRun r = run_lurvik({wav}, LurvikOptions().with_env("LURVIK_OUT=" + value).with_env("SDL_AUDIODRIVER=dummy"));
        EXPECT_EQ(r.status, 0) << value << ": " << r.err;
        EXPECT_EQ(r.err, "") << value;
    }
}

// The sink itself on SDL's dummy driver, which plays in real time.
struct DummyDriver : ::testing::Test {
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
    void TearDown() override { unsetenv("SDL_AUDIODRIVER"); }
};

double queued_seconds(const audio_sink& s) { return double(SDL_GetQueuedAudioSize(s.device)) / 4 / s.rate; }

TEST_F(DummyDriver, TheListIsWhatTheDriverOffers) {
    sink_device_list list = sink_list_devices();
    EXPECT_TRUE(list.started) << list.error;
    EXPECT_TRUE(list.listed);
    EXPECT_EQ(list.driver, "dummy");
    EXPECT_EQ(list.names, std::vector<std::string>{DUMMY_DEVICE});
}

TEST_F(DummyDriver, TheNameIsTheDeviceOpened) {
    audio_sink s;
    std::string error;
    EXPECT_FALSE(sink_open_device(s, 48000, "Nope", DEVICE_BUFFER_MS, error));
    EXPECT_NE(error.find("\"Nope\""), std::string::npos) << error;
    ASSERT_TRUE(sink_open_device(s, 48000, DUMMY_DEVICE, DEVICE_BUFFER_MS, error)) << error;
    EXPECT_EQ(s.kind, SINK_DEVICE);
    sink_close(s, false);
    ASSERT_TRUE(sink_open_device(s, 48000, "", DEVICE_BUFFER_MS, error)) << error; // the default
    sink_close(s, false);
}

TEST_F(DummyDriver, PacingHoldsTheQueueBetweenTheBuffersMarks) {
    for (int buffer_ms : {20, DEVICE_BUFFER_MS, 300}) {
        audio_sink s;
        std::string error;
        ASSERT_TRUE(sink_open_device(s, 48000, DUMMY_DEVICE, buffer_ms, error)) << error;
        // The device's own buffer is at most half the queue, so that the
        // queue alone never runs dry; the default keeps 1024 frames.
        EXPECT_LE(s.device_frames * 2000.0, double(buffer_ms) * s.rate) << buffer_ms;
        if (buffer_ms == DEVICE_BUFFER_MS) {
            EXPECT_EQ(s.device_frames, 1024u);
        }
        // Below the high mark nothing waits: with the device held (past the
        // low mark it would start playing), the queue is as written.
        sink_hold(s, true);
        std::vector<float> frames(size_t(s.rate) * 2, 0.0f);
        size_t below = size_t(s.rate) * size_t(buffer_ms) * 9 / 10000;
        sink_write(s, frames.data(), below);
        sink_pace(s, 0);
        EXPECT_EQ(SDL_GetQueuedAudioSize(s.device), below * 4) << buffer_ms;
        // Above it the run waits until the queue is down to three fifths.
        sink_hold(s, false);
        sink_write(s, frames.data(), size_t(s.rate) / 2);
        sink_pace(s, 0);
        ASSERT_EQ(s.kind, SINK_DEVICE) << buffer_ms;
        EXPECT_LE(queued_seconds(s), buffer_ms * 0.6 / 1000 + 1e-9) << buffer_ms;
        sink_close(s, false);
    }
}

TEST_F(DummyDriver, ClearingDropsTheQueueAndTheSoundGoesOn) {
    // STOP, q and S: what is queued is not heard; what comes next is.
    audio_sink s;
    std::string error;
    ASSERT_TRUE(sink_open_device(s, 48000, DUMMY_DEVICE, 500, error)) << error;
    std::vector<float> frames(size_t(s.rate) * 2 * 2 / 5, 0.0f); // 0.4 s
    sink_write(s, frames.data(), frames.size() / 2);
    ASSERT_TRUE(s.started);
    EXPECT_GT(queued_seconds(s), 0.3);
    sink_clear(s);
    EXPECT_EQ(SDL_GetQueuedAudioSize(s.device), 0u);
    sink_write(s, frames.data(), 4800);
    EXPECT_GT(SDL_GetQueuedAudioSize(s.device), 0u);
    EXPECT_EQ(s.kind, SINK_DEVICE);
    sink_close(s, false);
    // The other kinds have nothing to drop.
    sink_open_silent(s, 48000);
    sink_clear(s);
    sink_close(s);
}

} // namespace
