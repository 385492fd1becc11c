// Every signal that ends the run mid-render leaves a WAV or FLAC that readers
// accept, holding what was rendered, and the process ends with the signal's
// own status; a second signal ends it at once with the WAV's sizes set; after
// SIGKILL the header lags by at most a second; an ignored signal stays
// ignored; SIGPIPE from the console takes its own way out; a signal is acted
// on at once even where the run is stuck in a write.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>
#include "support/run_lurvik.h"
#include "support/sound_file.h"
#include "support/wave_bytes.h"

namespace {

// Waits (up to 20 s) until 'path' holds at least 'bytes'; its size then.
int64_t wait_for_size(const std::string& path, int64_t bytes) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int64_t size = file_size(path);
        if (size >= bytes) return size;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

// A repeating render into 'out' (a WAV, a FLAC or null), signalled with
// 'sig' once the file holds 'bytes'; the size seen then is in 'seen'.
LurvikRun render_and_signal(const std::string& in, const std::string& out, int sig, int64_t bytes, int64_t& seen) {
    seen = 0;
    std::string value = out == "null" ? "null" : "wav:" + out;
    return run_lurvik({"/r", in}, LurvikOptions().with_env("LURVIK_OUT=" + value).timeout(60).during([&](pid_t pid) {
        seen = out == "null" ? 0 : wait_for_size(out, bytes);
        if (out == "null") std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(pid, sig);
    }));
}

struct named_signal {
    int sig;
    const char* name;
};

const named_signal ENDING_SIGNALS[] = {
    {SIGTERM, "TERM"}, {SIGHUP, "HUP"},   {SIGQUIT, "QUIT"},     {SIGPIPE, "PIPE"},
    {SIGXFSZ, "XFSZ"}, {SIGALRM, "ALRM"}, {SIGUSR1, "USR1"},     {SIGUSR2, "USR2"},
    {SIGXCPU, "XCPU"}, {SIGVTALRM, "VTALRM"}, {SIGPROF, "PROF"},
};

TEST(ExitSignals, EverySignalMidRenderLeavesAFileThatReadsBack) {
    TempDir dir;
    std::string in = tone_wav(dir, "in.wav", 0.5);
    for (const named_signal& s : ENDING_SIGNALS) {
        for (const char* ext : {".wav", ".flac", "null"}) {
            std::string what = std::string(s.name) + " " + ext;
            std::string out = std::string(ext) == "null" ? "null" : dir.path() + "/out" + ext;
            unlink(out.c_str());
            int64_t seen;
            LurvikRun r = render_and_signal(in, out, s.sig, 400000, seen);
            EXPECT_FALSE(r.timed_out) << what;
            EXPECT_EQ(r.signal, s.sig) << what << ": status " << r.status << ", " << r.err;
            EXPECT_EQ(r.err, "") << what;
            if (out == "null") continue;
            ASSERT_GT(seen, 0) << what;
            SoundFile f = read_sound_file(out);
            ASSERT_TRUE(f.opened) << what;
            EXPECT_EQ(f.decoded, f.frames) << what;
            EXPECT_LT(f.frames, 600 * 44100) << what;
            if (std::string(ext) == ".wav") {
                // Every frame written is counted, and at least those on disk
                // when the signal was sent.
                int64_t on_disk = (file_size(out) - wav_data_offset(out)) / 4;
                EXPECT_EQ(wav_header_frames(out), on_disk) << what;
                EXPECT_EQ(f.frames, on_disk) << what;
                EXPECT_GE(f.frames, (seen - wav_data_offset(out)) / 4) << what;
            } else {
                EXPECT_GT(f.frames, 44100) << what; // compressed: 400 kB is seconds of sound
            }
            int64_t sox = sox_frames(out);
            if (sox != -1) {
                EXPECT_EQ(sox, f.frames) << what << ": sox";
            }
        }
    }
}

TEST(ExitSignals, SecondAndThirdCtrlCLeaveAValidFile) {
    // The first Ctrl-C asks the program to stop; a second ends the run at
    // the next pump, a third at once: either way the WAV counts its frames
    // and the status is 130.
    TempDir dir;
    std::string in = tone_wav(dir, "in.wav", 0.4);
    for (const char* keys : {"0.5:ctrl-c,0.5:ctrl-c", "0.5:ctrl-c,0.5:ctrl-c,0.5:ctrl-c"}) {
        std::string out = dir.path() + "/out.wav";
        unlink(out.c_str());
        LurvikRun r = run_lurvik({"/r", in},
                                 LurvikOptions().with_env("LURVIK_OUT=wav:" + out).with_env(std::string("LURVIK_KEYS=") + keys));
        EXPECT_EQ(r.status, 130) << keys << ": " << r.err;
        SoundFile f = read_sound_file(out);
        ASSERT_TRUE(f.opened) << keys;
        int64_t on_disk = (file_size(out) - wav_data_offset(out)) / 4;
        EXPECT_EQ(wav_header_frames(out), on_disk) << keys;
        EXPECT_EQ(f.frames, on_disk) << keys;
        EXPECT_GE(f.frames, 44100 * 45 / 100) << keys; // about half a second
        EXPECT_LE(f.frames, 44100 * 55 / 100) << keys;
    }
}

TEST(ExitSignals, AfterSigkillTheHeaderLagsAtMostOneSecond) {
    TempDir dir;
    std::string in = tone_wav(dir, "in.wav", 0.5);
    std::string out = dir.path() + "/out.wav";
    for (int64_t bytes : {int64_t(500000), int64_t(3000000)}) {
        unlink(out.c_str());
        int64_t seen;
        LurvikRun r = render_and_signal(in, out, SIGKILL, bytes, seen);
        EXPECT_EQ(r.signal, SIGKILL);
        int64_t on_disk = (file_size(out) - wav_data_offset(out)) / 4;
        int64_t header = wav_header_frames(out);
        EXPECT_LE(header, on_disk) << bytes;
        EXPECT_GE(header, on_disk - 44100) << bytes;
        EXPECT_GT(header, 0) << bytes;
    }
}

TEST(ExitSignals, IgnoredSignalStaysIgnored) {
    // As under nohup: SIGHUP and SIGTERM do nothing; the run ends at its bound.
    TempDir dir;
    std::string in = tone_wav(dir, "in.wav", 0.3);
    std::string out = dir.path() + "/out.wav";
    LurvikRun r = run_lurvik({"/r", in}, LurvikOptions()
                                              .with_env("LURVIK_OUT=wav:" + out + ",max=8")
                                              .ignoring(SIGHUP)
                                              .ignoring(SIGTERM)
                                              .during([&](pid_t pid) {
                                                  wait_for_size(out, 200000);
                                                  kill(pid, SIGHUP);
                                                  kill(pid, SIGTERM);
                                              }));
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GE(read_sound_file(out).frames, 8 * 44100);
}

TEST(ExitSignals, BrokenPipeOnTheConsoleTakesTheSignalsWayOut) {
    // Nobody reads standard output: its flush raises SIGPIPE, whose way out
    // wins over the failed write (no message); the sound file is finished.
    // With SIGPIPE ignored, the write's EPIPE is an output failure.
    TempDir dir;
    std::string in = tone_wav(dir, "in.wav", 0.5);
    std::string out = dir.path() + "/out.wav";
    LurvikRun r = run_lurvik({in}, LurvikOptions().with_env("LURVIK_OUT=wav:" + out).stdout_nobody_reads());
    EXPECT_EQ(r.signal, SIGPIPE) << r.status << ": " << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_GE(read_sound_file(out).frames, 22050);
    EXPECT_EQ(wav_header_frames(out), (file_size(out) - wav_data_offset(out)) / 4);

    LurvikRun ignored = run_lurvik({in}, LurvikOptions().with_env("LURVIK_OUT=wav:" + out).stdout_nobody_reads().ignoring(SIGPIPE));
    EXPECT_EQ(ignored.status, 3);
    EXPECT_EQ(ignored.err, "lurvik: standard output: Broken pipe\n");
    EXPECT_GE(read_sound_file(out).frames, 22050);
}

TEST(ExitSignals, SignalEndsARunStuckWritingItsTrace) {
    // The trace goes to a pipe whose reader never reads: the run soon stands
    // in a write. SIGTERM cuts the write short; after Ctrl-C the program's
    // handler lets the write go on (SA_RESTART), so the second Ctrl-C must
    // end the run without the write's help. Either ends it, with the
    // signal's status, long before the run's own end.
    TempDir dir;
    std::string in = tone_wav(dir, "in.wav", 0.5);
    std::string fifo = dir.path() + "/trace";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    struct Case {
        std::vector<int> signals;
        int status, signal;
    } cases[] = {{{SIGTERM}, -1, SIGTERM}, {{SIGINT, SIGINT}, 130, 0}};
    for (const Case& c : cases) {
        std::chrono::steady_clock::time_point sent;
        LurvikRun r = run_lurvik({"/r", in}, LurvikOptions()
                                                 .with_env("LURVIK_TRACE=" + fifo)
                                                 .timeout(60)
                                                 .during([&](pid_t pid) {
                                                     std::this_thread::sleep_for(std::chrono::milliseconds(500));
                                                     for (int sig : c.signals) {
                                                         kill(pid, sig);
                                                         std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                                     }
                                                     sent = std::chrono::steady_clock::now();
                                                 }));
        double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        EXPECT_FALSE(r.timed_out) << c.signals.size();
        EXPECT_EQ(r.status, c.status) << c.signals.size() << ": " << r.err;
        EXPECT_EQ(r.signal, c.signal) << c.signals.size();
        EXPECT_LT(after, 10.0) << c.signals.size();
        char drain[65536];
        while (read(reader, drain, sizeof drain) > 0) {}
    }
    close(reader);
}

} // namespace
