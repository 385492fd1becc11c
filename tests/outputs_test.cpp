// The run's outputs: a write that fails ends the run with the file's name, the
// system's reason and status 3, the other outputs finished; nothing is created
// or truncated for a run that renders no sound; closed standard descriptors
// are not taken by a sound file or the trace; LURVIK_OUT's options and every
// format of its table; an output that is one of the run's inputs ends the run
// before anything, any other file of its name is replaced, one another
// process writes is left alone; an unpaced render
// that repeats for ever is bounded.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "host/outputs.h"
#include "host/renderer.h"
#include "support/run_lurvik.h"
#include "support/sound_file.h"
#include "support/wave_bytes.h"

namespace {

int64_t count_lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// ---- A write that fails ---------------------------------------------------

TEST(OutputFailure, AFullFileEndsTheRunWithItsNameAndStatus3) {
    // A file size limit is a real full file without privileges: write gives
    // EFBIG once SIGXFSZ is ignored.
    TempDir dir;
    std::string in = tone_wav(dir, "in.wav", 3.0);
    const long long limit = 100000;
    for (const char* name : {"out.wav", "out.flac"}) {
        std::string out = dir.path() + "/" + name;
        LurvikRun r = run_lurvik({in}, LurvikOptions().with_env("LURVIK_OUT=wav:" + out).file_limit(limit).ignoring(SIGXFSZ));
        EXPECT_EQ(r.status, 3) << name << ": " << r.err;
        EXPECT_EQ(r.err, "lurvik: " + out + ": File too large\n") << name;
        EXPECT_LE(file_size(out), limit) << name;
        SoundFile f = read_sound_file(out);
        EXPECT_TRUE(f.opened) << name;
        EXPECT_GT(f.decoded, 20000) << name; // what reached the file stays readable
        if (std::string(name) == "out.wav") expect_whole_wav(out, name);
    }
}

TEST(OutputFailure, AFullDiskEndsTheRunWithItsNameAndStatus3) {
    // A 64 KiB tmpfs, where mounting one is allowed.
    TempDir dir;
    std::string small = dir.mkdir("small");
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    struct unmount_at_end {
        std::string path;
        ~unmount_at_end() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};
    std::string in = tone_wav(dir, "in.wav", 2.0);
    for (const char* name : {"out.wav", "out.flac"}) {
        std::string out = small + "/" + name;
        LurvikRun r = run_lurvik({in}, LurvikOptions().with_env("LURVIK_OUT=wav:" + out));
        EXPECT_EQ(r.status, 3) << name << ": " << r.err;
        EXPECT_EQ(r.err, "lurvik: " + out + ": No space left on device\n") << name;
        EXPECT_GT(read_sound_file(out).decoded, 10000) << name;
        if (std::string(name) == "out.wav") expect_whole_wav(out, name);
        unlink(out.c_str());
    }
}

TEST(OutputFailure, ConsoleThatCannotBeWrittenIsStatus3) {
    TempDir dir;
    std::string in = tone_wav(dir, "in.wav", 0.5);
    LurvikRun info = run_lurvik({"/i", in}, LurvikOptions().stdout_to("/dev/full"));
    EXPECT_EQ(info.status, 3);
    EXPECT_EQ(info.err, "lurvik: standard output: No space left on device\n");

    // The sound file is finished all the same.
    std::string out = dir.path() + "/out.wav";
    LurvikRun play = run_lurvik({in}, LurvikOptions().with_env("LURVIK_OUT=wav:" + out).stdout_to("/dev/full"));
    EXPECT_EQ(play.status, 3);
    EXPECT_EQ(play.err, "lurvik: standard output: No space left on device\n");
    expect_whole_wav(out, "out.wav");
    EXPECT_GE(read_sound_file(out).frames, 22050); // the whole half second

    // Standard error itself: nowhere to say it, but the status says it.
    LurvikRun bad = run_lurvik({"/bogus", in}, LurvikOptions().stderr_to("/dev/full"));
    EXPECT_EQ(bad.status, 3);
    LurvikRun env = run_lurvik({in}, LurvikOptions().with_env("LURVIK_MACHINE=bogus").stderr_to("/dev/full"));
    EXPECT_EQ(env.status, 3);
}

TEST(Outputs, ConsoleLeftNonBlockingLosesNothing) {
    // Far more text than a pipe holds, while nobody reads for a moment: the
    // writes that find the pipe full wait for room.
    TempDir dir;
    std::string in = tone_wav(dir, "in.wav", 0.1);
    std::vector<std::string> args = {"/i"};
    for (int i = 0; i < 300; i++) args.push_back(in);
    LurvikRun plain = run_lurvik(args);
    LurvikRun r = run_lurvik(args, LurvikOptions().stdout_without_blocking().during([](pid_t) { usleep(300'000); }));
    ASSERT_GT(plain.out.size(), 65536u);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.size(), plain.out.size());
    EXPECT_TRUE(r.out == plain.out);
}

TEST(OutputFailure, TraceThatCannotBeWrittenEndsTheRunAndTheSoundFileIsFinished) {
    // The trace of the beeper's pulses grows far faster than the sound file:
    // it meets the limit first.
    TempDir dir;
    std::string in = tone_wav(dir, "in.wav", 2.0);
    std::string trace = dir.path() + "/trace.txt", out = dir.path() + "/out.wav";
    LurvikRun r = run_lurvik({"/beep", in}, LurvikOptions()
                                       .with_env("LURVIK_OUT=wav:" + out)
                                       .with_env("LURVIK_TRACE=" + trace)
                                       .file_limit(300000)
                                       .ignoring(SIGXFSZ));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "lurvik: " + trace + ": File too large\n");
    expect_whole_wav(out, "out.wav");
    EXPECT_GT(read_sound_file(out).frames, 0);
    EXPECT_LT(read_sound_file(out).frames, 44100); // the run ended at once
}

// ---- Nothing created for a run without sound ------------------------------

struct quiet_case {
    std::vector<std::string> args; // "IN" stands for the input file
    const char* env;                // one more variable, or null
    int status;
};

TEST(Outputs, RunWithoutSoundCreatesAndTouchesNothing) {
    TempDir dir;
    std::string in = tone_wav(dir, "in.wav", 0.2);
    const quiet_case cases[] = {
        {{}, nullptr, 1},                                     // the usage text
        {{"/h"}, nullptr, 1},
        {{"/i", "IN"}, nullptr, 0},
        {{"/i", "IN"}, "LURVIK_MACHINE=pc9801-26", 0},        // the SSG probe finds a chip
        {{"/bogus", "IN"}, nullptr, 1},
        {{"/psg", "IN"}, "LURVIK_MACHINE=pcm86=off,fm=off", 1}, // no FM board
        {{"missing.wav"}, nullptr, 0},
        {{"IN"}, "LURVIK_MACHINE=bogus", 2},
        {{"IN"}, "LURVIK_KEYS=bogus", 2},
    };
    const Bytes before = {'k', 'e', 'e', 'p'};
    for (const char* ext : {".wav", ".flac"}) {
        for (const quiet_case& c : cases) {
            std::vector<std::string> args;
            std::string shown;
            for (const std::string& a : c.args) {
                args.push_back(a == "IN" ? in : a);
                shown += a + " ";
            }
            shown += ext;
            std::string out = dir.path() + "/out" + ext;
            LurvikOptions o = LurvikOptions().with_env(std::string("LURVIK_OUT=wav:") + out).in(dir.path());
            if (c.env) o.with_env(c.env);
            // Absent before: still absent.
            unlink(out.c_str());
            LurvikRun r = run_lurvik(args, o);
            EXPECT_EQ(r.status, c.status) << shown << ": " << r.err;
            EXPECT_EQ(file_size(out), -1) << shown;
            // Present before: untouched.
            ASSERT_TRUE(write_host_file(out, before));
            r = run_lurvik(args, o);
            EXPECT_EQ(r.status, c.status) << shown << ": " << r.err;
            EXPECT_EQ(read_host_file(out), before) << shown;
        }
    }
}

TEST(Outputs, FileIsMadeAtTheFirstSoundWithTheSilenceBeforeIt) {
    // The file appears only once there is sound; the samples are those of a
    // file made at the start (the leading silence counted, not lost).
    TempDir dir;
    std::string path = dir.path() + "/late.wav";
    ASSERT_EQ(renderer_open(("wav:" + path).c_str()), 0);
    sound_log silent;
    renderer_feed(silent, TICKS_PER_SECOND / 10);
    EXPECT_EQ(file_size(path), -1);
    sound_log log;
    log.beeper.push_back({TICKS_PER_SECOND / 5, 1});
    log.beeper.push_back({TICKS_PER_SECOND / 5 + TICKS_PER_SECOND / 1000, 0});
    renderer_feed(log, TICKS_PER_SECOND / 4);
    EXPECT_GT(file_size(path), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_STREQ(outputs_match(st), path.c_str()); // registered as it is made
    renderer_close(log, TICKS_PER_SECOND / 2);
    SoundFile f = read_sound_file(path);
    EXPECT_EQ(f.frames, 22050);
    EXPECT_EQ(f.decoded, 22050);
}

TEST(Outputs, AnExistingOutputIsRegisteredAtStartUp) {
    TempDir dir;
    std::string path = dir.write("old.wav", "old");
    ASSERT_EQ(renderer_open(("wav:" + path).c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_STREQ(outputs_match(st), path.c_str());
    sound_log empty;
    renderer_close(empty, TICKS_PER_SECOND / 10);
    EXPECT_EQ(read_host_file(path), (Bytes{'o', 'l', 'd'}));
}

TEST(Outputs, AnOutputThatIsAnInputEndsTheRunBeforeAnything) {
    // The arguments are found as the program finds them (named, by a
    // wildcard, in another case, without the default extension, through a
    // drive, through a hard link, after an option): an output that is one of
    // them is status 2 before anything plays, in one line naming both, and
    // the input stays as it was.
    TempDir dir;
    tone_wav(dir, "a.wav", 0.2);
    std::string out = tone_wav(dir, "out.wav", 0.2);
    ASSERT_EQ(link(out.c_str(), (dir.path() + "/same.wav").c_str()), 0);
    const struct {
        std::vector<std::string> args;
        const char* named; // the argument the line names
    } cases[] = {
        {{"a.wav", "out.wav"}, "out.wav"},
        {{"*"}, "*"},
        {{"*.wav"}, "*.wav"},
        {{"/i", "OUT.WAV"}, "OUT.WAV"},
        {{"a.wav", "out"}, "out"},
        {{"C:\\OUT.WAV"}, "C:\\OUT.WAV"},
        {{"/pcm", "same.wav"}, "same.wav"},
    };
    const Bytes before = read_host_file(out);
    for (const auto& c : cases) {
        LurvikRun r = run_lurvik(c.args, LurvikOptions()
                                             .with_env("LURVIK_OUT=wav:" + out)
                                             .with_env("LURVIK_DRIVES=C=" + dir.path())
                                             .in(dir.path()));
        EXPECT_EQ(r.status, 2) << c.named << ": " << r.err;
        EXPECT_EQ(r.err, "lurvik: LURVIK_OUT=wav:" + out + ": the output " + out + " is an input of this run (the argument \"" +
                             c.named + "\"); name another output\n")
            << c.named;
        EXPECT_EQ(r.out, "") << c.named;
        EXPECT_EQ(read_host_file(out), before) << c.named;
    }
}

TEST(Outputs, EveryFormatOfTheTableIsWritten) {
    // Each prefix, wav: with a name of another format's extension, and
    // bits=: the file is of the format named, at its rate, and holds the
    // run's sound (lossy formats: about its length).
    TempDir dir;
    std::string in = tone_wav(dir, "in.wav", 0.3);
    const struct {
        const char* value; // "PATH" stands for the file
        int format;        // libsndfile's container | encoding
        int rate;
    } cases[] = {
        {"wav:PATH.wav,bits=24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100},
        {"wav:PATH.wav,bits=32f,rate=22050", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050},
        {"flac:PATH.snd,bits=24", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100},
        {"wav:PATH.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100},
        {"ogg:PATH.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
        {"wav:PATH.ogg,rate=22050", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050},
        {"opus:PATH.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000},
        {"mp3:PATH.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string value = c.value, path = dir.path() + "/out" + std::to_string(n++);
        value.replace(value.find("PATH"), 4, path);
        path = value.substr(value.find(':') + 1);
        path = path.substr(0, path.find(','));
        LurvikRun r = run_lurvik({in}, LurvikOptions().with_env("LURVIK_OUT=" + value));
        EXPECT_EQ(r.status, 0) << c.value << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.value;
        SoundFile f = read_sound_file(path);
        ASSERT_TRUE(f.opened) << c.value << ": " << f.error;
        EXPECT_EQ(f.format, c.format) << c.value;
        EXPECT_EQ(f.rate, c.rate) << c.value;
        EXPECT_EQ(f.channels, 2) << c.value;
        EXPECT_GT(double(f.decoded) / f.rate, 0.3) << c.value;
        EXPECT_LT(double(f.decoded) / f.rate, 0.6) << c.value;
        // Every format but WAV holds tags: titled after the input.
        bool tagged = (f.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV;
        EXPECT_EQ(f.title, tagged ? "in.wav" : "") << c.value;
    }
}

TEST(Outputs, ATraceThatIsAnInputEndsTheRunBeforeAnything) {
    TempDir dir;
    std::string in = tone_wav(dir, "in.wav", 0.1);
    const Bytes before = read_host_file(in);
    LurvikRun r = run_lurvik({"/i", "IN"}, LurvikOptions().with_env("LURVIK_TRACE=in.wav").in(dir.path()));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err, "lurvik: LURVIK_TRACE=in.wav: it is an input of this run (the argument \"IN\"); name another file\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_host_file(in), before);
}

TEST(Outputs, AFileThatIsNotAnInputIsReplaced) {
    // As sox and a shell's redirection do: the old file's bytes are gone,
    // the new render is whole.
    TempDir dir;
    std::string in = tone_wav(dir, "in.wav", 0.2);
    for (const char* name : {"old.wav", "old.flac"}) {
        std::string out = dir.path() + "/" + name;
        ASSERT_TRUE(write_host_file(out, Bytes(100000, 'x')));
        LurvikRun r = run_lurvik({in}, LurvikOptions().with_env(std::string("LURVIK_OUT=wav:") + out));
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        SoundFile f = read_sound_file(out);
        EXPECT_TRUE(f.opened) << name << ": " << f.error;
        EXPECT_GT(double(f.frames) / f.rate, 0.2) << name; // the input's sound, from the run's start
        EXPECT_LT(double(f.frames) / f.rate, 0.5) << name;
        EXPECT_EQ(f.decoded, f.frames) << name;
        if (std::string(name).find(".wav") != std::string::npos) expect_whole_wav(out, name);
    }
}

TEST(Outputs, AFileAnotherProcessWritesIsLeftAlone) {
    // Held locked (flock, as every run holds its outputs while it writes
    // them): one line, status 3, its bytes as they were, nothing beside it.
    TempDir dir;
    std::string in = tone_wav(dir, "in.wav", 0.2);
    std::string sub = dir.mkdir("out"), out = sub + "/busy.wav";
    ASSERT_TRUE(write_host_file(out, Bytes(1000, 'x')));
    int held = open(out.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    LurvikRun r = run_lurvik({in}, LurvikOptions().with_env("LURVIK_OUT=wav:" + out));
    close(held);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.err, "lurvik: " + out + ": another process is writing it\n");
    EXPECT_EQ(read_host_file(out), Bytes(1000, 'x'));
    std::vector<std::string> names;
    if (DIR* d = opendir(sub.c_str())) {
        while (dirent* e = readdir(d)) names.push_back(e->d_name);
        closedir(d);
    }
    EXPECT_EQ(names.size(), 3u); // ".", ".." and busy.wav
}

// ---- Closed standard descriptors ------------------------------------------

TEST(Outputs, ClosedStandardDescriptorsAreNotTakenByTheOutputs) {
    // The sound file and the trace are the same as with every descriptor
    // open: no status line lands in them.
    TempDir dir;
    std::string in = tone_wav(dir, "in.wav", 0.3);
    auto run = [&](const std::string& tag, std::vector<int> closed) {
        std::string out = dir.path() + "/" + tag + ".wav", trace = dir.path() + "/" + tag + ".txt";
        LurvikOptions o = LurvikOptions().with_env("LURVIK_OUT=wav:" + out).with_env("LURVIK_TRACE=" + trace);
        for (int fd : closed) o.closing(fd);
        LurvikRun r = run_lurvik({in}, o);
        EXPECT_EQ(r.status, 0) << tag << ": " << r.err;
        return std::make_pair(read_host_file(out), read_host_file(trace));
    };
    auto reference = run("open", {});
    ASSERT_GT(reference.first.size(), 44u);
    ASSERT_FALSE(reference.second.empty());
    const std::vector<std::vector<int>> cases = {{1}, {2}, {1, 2}, {0, 1, 2}};
    for (const std::vector<int>& closed : cases) {
        std::string tag = "closed";
        for (int fd : closed) tag += std::to_string(fd);
        auto got = run(tag, closed);
        EXPECT_EQ(got.first, reference.first) << tag;
        EXPECT_EQ(got.second, reference.second) << tag;
    }
}

// ---- LURVIK_OUT -------------------------------------------------------------

TEST(Outputs, EmptyLurvikOutIsTheDefault) {
    TempDir dir;
    std::string in = tone_wav(dir, "in.wav", 0.1);
    LurvikRun r = run_lurvik({"/i", in}, LurvikOptions().with_env("LURVIK_OUT=").with_env("SDL_AUDIODRIVER=dummy"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST(Outputs, OptionsThatDoNotParseAreNamed) {
    struct bad_case {
        const char* value;
        const char* said; // part of the message
    };
    const bad_case cases[] = {
        {"wav:x.wav,,rate=48000", "an empty item"},
        {"wav:x.wav,", "an empty item"},
        {"null,", "an empty item"},
        {"null,,max=1", "an empty item"},
        {"null,rate=48000", "\"rate=48000\" is not an option"},
        {"wav:x.wav,speed=2", "\"speed=2\" is not an option"},
        {"wav:x.wav,max=0", "max must be"},
        {"wav:x.wav,max=-1", "max must be"},
        {"wav:x.wav,max=1e3", "max must be"},
        {"null,max=", "max must be"},
        {"wav:x.wav,rate=48000,rate=22050", "rate is given twice"},
        {"wav:,max=5", "no file name"},
        {"nul", "not a sound output"},
    };
    TempDir dir;
    std::string in = tone_wav(dir, "in.wav", 0.1);
    for (const bad_case& c : cases) {
        LurvikRun r = run_lurvik({in}, LurvikOptions().with_env(std::string("LURVIK_OUT=") + c.value).in(dir.path()));
        EXPECT_EQ(r.status, 2) << c.value;
        EXPECT_EQ(r.err.rfind(std::string("lurvik: LURVIK_OUT=") + c.value + ": ", 0), 0u) << c.value << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.value << ": " << r.err;
        EXPECT_EQ(count_lines(r.err), 1) << c.value << ": " << r.err;
        EXPECT_EQ(file_size(dir.path() + "/x.wav"), -1) << c.value;
    }
}

TEST(Outputs, FileNameMayHoldCommasAndOptionsComeInAnyOrder) {
    TempDir dir;
    std::string in = tone_wav(dir, "in.wav", 0.2);
    struct good_case {
        const char* value;
        const char* file;
        int rate;
    };
    for (good_case c : {good_case{"wav:a,b.wav", "a,b.wav", 44100}, {"wav:c.wav,max=5,rate=22050", "c.wav", 22050},
                        {"wav:d,e.wav,rate=8000", "d,e.wav", 8000}}) {
        LurvikRun r = run_lurvik({in}, LurvikOptions().with_env(std::string("LURVIK_OUT=") + c.value).in(dir.path()));
        EXPECT_EQ(r.status, 0) << c.value << ": " << r.err;
        EXPECT_EQ(read_sound_file(dir.path() + "/" + c.file).rate, c.rate) << c.value;
    }
}

TEST(Outputs, OutputThatIsTheTraceFileIsABadValue) {
    TempDir dir;
    std::string in = tone_wav(dir, "in.wav", 0.1);
    std::string same = dir.path() + "/same.wav";
    LurvikRun r = run_lurvik({in}, LurvikOptions().with_env("LURVIK_OUT=wav:" + same).with_env("LURVIK_TRACE=" + same));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("already an output"), std::string::npos) << r.err;
}

// ---- The bound on an unpaced render -----------------------------------------

struct bound_case {
    const char* out;       // LURVIK_OUT, "FILE" standing for the file's path
    bool repeat;
    double file_seconds;
    double bound_seconds;  // 0: no bound expected
};

TEST(Outputs, UnpacedRenderStopsAtItsBound) {
    TempDir dir;
    const bound_case cases[] = {
        {"null,max=1", true, 0.3, 1},
        {"wav:FILE,max=1", true, 0.3, 1},
        {"wav:FILE,max=0.5", false, 1.5, 0.5}, // max bounds a run without repeat too
        {"null", true, 0.3, 600},              // the default, under repeat only
        {"wav:FILE,rate=8000", false, 1.5, 0},
    };
    for (const bound_case& c : cases) {
        std::string in = tone_wav(dir, "in.wav", c.file_seconds), out = dir.path() + "/bound.wav";
        std::string value = c.out;
        if (size_t at = value.find("FILE"); at != std::string::npos) value.replace(at, 4, out);
        unlink(out.c_str());
        std::vector<std::string> args = {in};
        if (c.repeat) args.insert(args.begin(), "/r");
        LurvikRun r = run_lurvik(args, LurvikOptions().with_env("LURVIK_OUT=" + value).timeout(120));
        EXPECT_EQ(r.status, 0) << c.out << ": " << r.err;
        EXPECT_FALSE(r.timed_out) << c.out;
        if (c.bound_seconds > 0) {
            char said[64];
            std::snprintf(said, sizeof said, "after %g s of sound", c.bound_seconds);
            EXPECT_NE(r.err.find(said), std::string::npos) << c.out << ": " << r.err;
            EXPECT_EQ(count_lines(r.err), 1) << c.out << ": " << r.err;
            EXPECT_NE(r.out.find("stopped"), std::string::npos) << c.out << ": " << r.out; // as by STOP
        } else {
            EXPECT_EQ(r.err, "") << c.out;
            EXPECT_NE(r.out.find("played"), std::string::npos) << c.out << ": " << r.out;
        }
        if (value.rfind("wav:", 0) == 0) {
            SoundFile f = read_sound_file(out);
            double seconds = double(f.frames) / f.rate;
            double expected = c.bound_seconds > 0 ? c.bound_seconds : c.file_seconds;
            EXPECT_GE(seconds, expected) << c.out;
            EXPECT_LT(seconds, expected + 0.5) << c.out;
        }
    }
}

} // namespace
