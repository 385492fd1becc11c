// One output file per input (LURVIK_OUT=wav:DIR/ or flac:DIR/): each input
// that plays gets DIR/NAME.wav or .flac with its own sound, the same as a
// render of that file alone; the cut between two falls at the next one's
// first sound at every pair of rates; the outputs together are the run's
// render with nothing lost or doubled; an input played again goes on in its
// own output (also when a signal ends the run then); nothing is made for /i
// or a refused file; inputs that would share a name get their own; an output
// that is an input ends the run before anything, any other file is
// replaced; an output that cannot be made (another run's, a link, a folder)
// is said and the run goes on to status 3; a process killed outright leaves
// no file but its outputs, each readable; a folder that cannot take the
// files is a bad value.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>
#include "host/routing.h"
#include "support/pty_run.h"
#include "support/run_lurvik.h"
#include "support/sound_file.h"
#include "support/wave_bytes.h"

namespace {

// 'seconds' of a 'hz' tone, 16-bit stereo at 44100 Hz (the -86 board's rate
// and the files' rate, so the board's frames reach the file unchanged),
// starting at zero and ending in 10 ms of silence, so that the level the DAC
// holds after it is zero.
std::string tone44(const TempDir& dir, const std::string& name, double seconds, double hz) {
    Bytes b;
    int n = int(seconds * 44100);
    for (int i = 0; i < n + 441; i++) {
        int v = i < n ? int(std::lround(12000 * std::sin(2 * M_PI * hz * i / 44100.0))) : 0;
        for (int ch = 0; ch < 2; ch++) b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
    }
    return dir.write(name, WaveBytes().riff().fmt(1, 2, 44100, 16).data(b).bytes());
}

// A tone at any rate the -86 board plays, at -6 dBFS, whole cycles that
// sound up to the file's end (the level that the DAC holds after it is zero).
std::string tone_at(const TempDir& dir, const std::string& name, int rate, double seconds, double hz) {
    Bytes b;
    int n = int(std::lround(std::round(seconds * hz) / hz * rate));
    for (int i = 0; i <= n; i++) {
        int v = i < n ? int(std::lround(16384 * std::sin(2 * M_PI * hz * i / rate))) : 0;
        for (int ch = 0; ch < 2; ch++) b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
    }
    return dir.write(name, WaveBytes().riff().fmt(1, 2, uint32_t(rate), 16).data(b).bytes());
}

size_t first_sound(const std::vector<int16_t>& s) {
    size_t i = 0;
    while (i < s.size() && s[i] == 0) i++;
    return i - i % 2;
}

// Seconds from the first to the last left sample above a tenth of the tone's
// height: how long a file sounds in an output, whatever the method.
double loud_seconds(const SoundFile& f) {
    std::vector<double> l = f.channel(0);
    auto loud = [](double v) { return std::fabs(v) > 0.1 * 12000 / 32768; };
    auto first = std::find_if(l.begin(), l.end(), loud);
    if (first == l.end()) return 0;
    auto last = std::find_if(l.rbegin(), l.rend(), loud);
    return double(l.rend() - last - (first - l.begin())) / f.rate;
}

std::string render_one(const TempDir& dir, const std::string& in, const std::string& name) {
    std::string out = dir.path() + "/" + name;
    LurvikRun r = run_lurvik({in}, LurvikOptions().with_env("LURVIK_OUT=wav:" + out));
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    return out;
}

struct format_case {
    const char* prefix;
    const char* ext;
    int major;
};
const format_case FORMATS[] = {{"wav:", ".wav", SF_FORMAT_WAV}, {"flac:", ".flac", SF_FORMAT_FLAC}};

TEST(PerFileOutput, EachInputGetsItsOwnSoundAsARenderOfItAlone) {
    // In either order: the first file's output, from its first sound on, is
    // its render alone (which ends with the run, right after the sound); the
    // outputs one after the other are the render of the whole run from the
    // first sound on, not a sample lost or doubled between them. (The second
    // file's sound is not bit for bit that of its render alone: the board's
    // state after the first file times its FIFO differently.)
    TempDir dir;
    const std::string a = tone44(dir, "a.wav", 0.3, 441), b = tone44(dir, "b.wav", 0.15, 882);
    for (const std::vector<std::string>& order : {std::vector<std::string>{a, b}, std::vector<std::string>{b, a}}) {
        const std::string first = order[0] == a ? "a" : "b", second = first == "a" ? "b" : "a";
        std::vector<int16_t> alone = read_sound_file(render_one(dir, order[0], "alone.wav")).samples;
        LurvikRun whole = run_lurvik(order, LurvikOptions().with_env("LURVIK_OUT=wav:" + dir.path() + "/whole.wav"));
        ASSERT_EQ(whole.status, 0) << whole.err;
        std::vector<int16_t> all = read_sound_file(dir.path() + "/whole.wav").samples;
        for (const format_case& f : FORMATS) {
            const std::string e = f.ext, what = first + second + e;
            std::string out = dir.mkdir(what);
            LurvikRun r = run_lurvik(order, LurvikOptions().with_env("LURVIK_OUT=" + (f.prefix + out) + "/"));
            ASSERT_EQ(r.status, 0) << what << ": " << r.err;
            EXPECT_EQ(r.err, "") << what;
            EXPECT_EQ(names_in(out), (std::set<std::string>{"a" + e, "b" + e})) << what;
            SoundFile one = read_sound_file(out + "/" + first + e), two = read_sound_file(out + "/" + second + e);
            for (const SoundFile* s : {&one, &two}) {
                EXPECT_EQ(s->format & SF_FORMAT_TYPEMASK, f.major) << what;
                EXPECT_EQ(s->rate, 44100) << what;
                EXPECT_EQ(s->decoded, s->frames) << what;
            }
            if (e == ".wav") {
                expect_whole_wav(out + "/a.wav", what);
                expect_whole_wav(out + "/b.wav", what);
            }
            size_t i = first_sound(one.samples), j = first_sound(alone);
            ASSERT_LT(j, alone.size()) << what;
            ASSERT_GE(one.samples.size() - i, alone.size() - j) << what;
            EXPECT_TRUE(std::equal(alone.begin() + long(j), alone.end(), one.samples.begin() + long(i))) << what;
            std::vector<int16_t> joined = one.samples;
            joined.insert(joined.end(), two.samples.begin(), two.samples.end());
            ASSERT_LE(joined.size(), all.size()) << what;
            EXPECT_TRUE(std::equal(joined.begin(), joined.end(), all.end() - long(joined.size()))) << what;
        }
    }
}

TEST(PerFileOutput, TheCutFallsAtTheNextSoundsSampleAtEveryPairOfRates) {
    // The mixer hands out a resampled board's samples later than the log is
    // drained: the switch is at the output sample of the next input's first
    // sound, so that neither file holds the other's sound, whatever the
    // board's rate, the output's, and the analog stage; laid end to end the
    // files are still the whole run's render.
    TempDir dir;
    for (int board : {11025, 22050, 44100}) {
        std::string a = tone_at(dir, "a" + std::to_string(board) + ".wav", board, 0.3, 440);
        std::string b = tone_at(dir, "b" + std::to_string(board) + ".wav", board, 0.15, 880);
        for (int rate : {44100, 48000}) {
            for (const char* analog : {"line", "machine"}) {
                const std::string what = std::to_string(board) + " -> " + std::to_string(rate) + " " + analog;
                LurvikOptions o = LurvikOptions().with_env(std::string("LURVIK_MACHINE=analog=") + analog);
                std::string whole = dir.path() + "/whole.wav", out = dir.mkdir("out" + std::to_string(board) +
                                                                              std::to_string(rate) + analog);
                LurvikRun w = run_lurvik({a, b}, LurvikOptions(o).with_env("LURVIK_OUT=wav:" + whole + ",rate=" + std::to_string(rate)));
                ASSERT_EQ(w.status, 0) << what << ": " << w.err;
                LurvikRun r = run_lurvik({a, b}, LurvikOptions(o).with_env("LURVIK_OUT=wav:" + out + "/,rate=" + std::to_string(rate)));
                ASSERT_EQ(r.status, 0) << what << ": " << r.err;
                SoundFile one = read_sound_file(out + "/a" + std::to_string(board) + ".wav"),
                          two = read_sound_file(out + "/b" + std::to_string(board) + ".wav");
                EXPECT_NEAR(loud_seconds(one), 0.3, 0.005) << what;
                EXPECT_NEAR(loud_seconds(two), 0.15, 0.005) << what;
                // The second file opens with its own sound, not with the quiet after the first.
                std::vector<double> left = two.channel(0);
                size_t first = size_t(std::find_if(left.begin(), left.end(), [](double v) { return std::fabs(v) > 0.05; }) - left.begin());
                EXPECT_LT(first, size_t(rate / 500)) << what;
                std::vector<int16_t> all = read_sound_file(whole).samples, joined = one.samples;
                joined.insert(joined.end(), two.samples.begin(), two.samples.end());
                ASSERT_LE(joined.size(), all.size()) << what;
                EXPECT_TRUE(std::equal(joined.begin(), joined.end(), all.end() - long(joined.size()))) << what;
            }
        }
    }
}

TEST(PerFileOutput, EveryMethodSplitsWhereTheNextFileSounds) {
    // The -86 board plays its FIFO out after the program has opened the next
    // file: that tail is still the file before's. (Tones that sound to their
    // last sample: the tail is no silence.)
    TempDir dir;
    std::string a = tone_wav(dir, "a.wav", 0.3), b = tone_wav(dir, "b.wav", 0.15);
    for (const char* method : {"/pcm", "/beep", "/psg"}) {
        std::string out = dir.mkdir(std::string("out") + (method + 1));
        LurvikRun r = run_lurvik({method, a, b}, LurvikOptions().with_env("LURVIK_OUT=wav:" + out + "/"));
        ASSERT_EQ(r.status, 0) << method << ": " << r.err;
        EXPECT_NEAR(loud_seconds(read_sound_file(out + "/a.wav")), 0.3, 0.01) << method;
        EXPECT_NEAR(loud_seconds(read_sound_file(out + "/b.wav")), 0.15, 0.01) << method;
    }
}

TEST(PerFileOutput, ADecodedInputIsAnInputToo) {
    // A FLAC file plays as the WAVE file of its samples: its output is named
    // after it (song.flac -> song.wav) and holds what the render of the same
    // samples as a WAV file holds. One the program refuses (a rate the -86
    // board does not play) makes none.
    TempDir dir;
    std::string twin = tone44(dir, "twin.wav", 0.2, 441);
    std::string error;
    ASSERT_TRUE(write_sound_file(dir.path() + "/song.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2,
                                 read_sound_file(twin).samples, &error))
        << error;
    ASSERT_TRUE(write_sound_file(dir.path() + "/odd.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2,
                                 read_sound_file(twin).samples, &error))
        << error;
    std::vector<int16_t> alone = read_sound_file(render_one(dir, twin, "alone.wav")).samples;
    std::string out = dir.mkdir("out");
    LurvikRun r = run_lurvik({"odd.flac", "song.flac"}, LurvikOptions().with_env("LURVIK_OUT=wav:out/").in(dir.path()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(names_in(out), (std::set<std::string>{"song.wav"}));
    std::vector<int16_t> song = read_sound_file(out + "/song.wav").samples;
    size_t i = first_sound(song), j = first_sound(alone);
    ASSERT_LT(j, alone.size());
    ASSERT_GE(song.size() - i, alone.size() - j);
    EXPECT_TRUE(std::equal(alone.begin() + long(j), alone.end(), song.begin() + long(i)));
    expect_whole_wav(out + "/song.wav", "song.flac's output");
}

TEST(PerFileOutput, OutputsAreNamedAfterTheInputs) {
    TempDir dir;
    tone44(dir, "Mixed.Case.WAV", 0.05, 441);
    tone44(dir, "noext", 0.05, 441);
    dir.mkdir("sub");
    tone44(dir, "sub/deep.wav", 0.05, 441);
    for (const format_case& f : FORMATS) {
        std::string out = dir.mkdir(std::string("out") + f.ext);
        LurvikRun r = run_lurvik({"Mixed.Case.WAV", "noext.", "sub/deep.wav"},
                                 LurvikOptions().with_env("LURVIK_OUT=" + (f.prefix + std::string("out")) + f.ext + "/").in(dir.path()));
        ASSERT_EQ(r.status, 0) << r.err;
        std::string e = f.ext;
        EXPECT_EQ(names_in(out), (std::set<std::string>{"Mixed.Case" + e, "noext" + e, "deep" + e})) << e;
    }
}

TEST(PerFileOutput, FlacPrefixMakesAFlacWhateverTheName) {
    TempDir dir;
    std::string a = tone44(dir, "a.wav", 0.1, 441);
    LurvikRun r = run_lurvik({a}, LurvikOptions().with_env("LURVIK_OUT=flac:" + dir.path() + "/out.snd,rate=22050"));
    ASSERT_EQ(r.status, 0) << r.err;
    SoundFile f = read_sound_file(dir.path() + "/out.snd");
    EXPECT_EQ(f.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
    EXPECT_EQ(f.rate, 22050);
    EXPECT_GT(f.frames, 2205);
}

TEST(PerFileOutput, AnInputPlayedAgainGoesOnInItsOwnOutput) {
    // a b a: a's output holds both of its plays; it is that of the run a b
    // (where it ends at b's first sound) with the second play after it.
    TempDir dir;
    std::string a = tone44(dir, "a.wav", 0.2, 441), b = tone44(dir, "b.wav", 0.1, 882);
    for (const format_case& f : FORMATS) {
        std::string e = f.ext;
        std::string once = dir.mkdir("once" + e), twice = dir.mkdir("twice" + e);
        ASSERT_EQ(run_lurvik({a, b}, LurvikOptions().with_env("LURVIK_OUT=" + (f.prefix + once) + "/")).status, 0);
        LurvikRun r = run_lurvik({a, b, a}, LurvikOptions().with_env("LURVIK_OUT=" + (f.prefix + twice) + "/"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(names_in(twice), (std::set<std::string>{"a" + e, "b" + e})) << e; // no copy left beside them
        SoundFile first = read_sound_file(once + "/a" + e), both = read_sound_file(twice + "/a" + e);
        ASSERT_GT(both.samples.size(), first.samples.size()) << e;
        EXPECT_TRUE(std::equal(first.samples.begin(), first.samples.end(), both.samples.begin())) << e;
        SoundFile second;
        second.rate = both.rate;
        second.channels = 2;
        second.samples.assign(both.samples.begin() + long(first.samples.size()), both.samples.end());
        EXPECT_NEAR(loud_seconds(second), 0.2, 0.01) << e;
        // b's output is that of the run a b, but for its end: there the run
        // ends, here a's second play begins.
        std::vector<int16_t> b_once = read_sound_file(once + "/b" + e).samples,
                             b_twice = read_sound_file(twice + "/b" + e).samples;
        size_t common = std::min(b_once.size(), b_twice.size());
        EXPECT_GT(common, 2u * 4410) << e;
        EXPECT_TRUE(std::equal(b_twice.begin(), b_twice.begin() + long(common), b_once.begin())) << e;
        if (e == ".wav") expect_whole_wav(twice + "/a.wav", "a.wav played twice");
    }
}

TEST(PerFileOutput, RepeatKeepsOneOutput) {
    TempDir dir;
    std::string a = tone44(dir, "a.wav", 0.2, 441);
    std::string out = dir.mkdir("out");
    LurvikRun r = run_lurvik({"/r", a}, LurvikOptions().with_env("LURVIK_OUT=wav:" + out + "/,max=1"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("after 1 s of sound"), std::string::npos) << r.err;
    EXPECT_EQ(names_in(out), (std::set<std::string>{"a.wav"}));
    SoundFile f = read_sound_file(out + "/a.wav");
    EXPECT_GT(f.frames, 44100 * 8 / 10);
    EXPECT_LT(f.frames, 44100 * 13 / 10);
    expect_whole_wav(out + "/a.wav", "a.wav repeated");
}

TEST(PerFileOutput, SignalsWhileAnOutputGoesOnLeaveItWhole) {
    // a b, then a repeated: the keys stop the run during a's third play or
    // so, deferred (two Ctrl-C) or at once (three).
    TempDir dir;
    std::string a = tone44(dir, "a.wav", 0.3, 441), b = tone44(dir, "b.wav", 0.15, 882);
    for (const char* keys : {"1.2:ctrl-c,1.2:ctrl-c", "1.2:ctrl-c,1.2:ctrl-c,1.2:ctrl-c"}) {
        std::string out = dir.mkdir(std::string("out") + std::to_string(std::string(keys).size()));
        LurvikRun r = run_lurvik({a, b, "/r", a}, LurvikOptions()
                                                      .with_env("LURVIK_OUT=wav:" + out + "/")
                                                      .with_env(std::string("LURVIK_KEYS=") + keys));
        EXPECT_EQ(r.status, 130) << keys << ": " << r.err;
        EXPECT_EQ(names_in(out), (std::set<std::string>{"a.wav", "b.wav"})) << keys;
        expect_whole_wav(out + "/a.wav", keys);
        expect_whole_wav(out + "/b.wav", keys);
        // a's output holds its first play and most of a second second.
        SoundFile f = read_sound_file(out + "/a.wav");
        EXPECT_GT(f.frames, 44100 * 8 / 10) << keys;
        EXPECT_LT(f.frames, 44100 * 12 / 10) << keys;
    }
}

TEST(PerFileOutput, NothingIsMadeForAFileThatDoesNotPlay) {
    TempDir dir;
    std::string a = tone44(dir, "a.wav", 0.1, 441);
    dir.write("junk.wav", "not a sound file");
    const struct {
        std::vector<std::string> args;
        std::set<std::string> made;
    } cases[] = {
        {{"/i", "a.wav"}, {}},
        {{"junk.wav"}, {}},
        {{"missing.wav"}, {}},
        {{"a.wav", "junk.wav", "/i", "a.wav"}, {"a.wav"}},
        {{"/i", "a.wav", "/i-", "junk.wav", "a.wav"}, {"a.wav"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string out = dir.mkdir("out" + std::to_string(n++));
        LurvikRun r = run_lurvik(c.args, LurvikOptions().with_env("LURVIK_OUT=wav:" + out + "/").in(dir.path()));
        EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
        EXPECT_EQ(names_in(out), c.made) << n << ": " << c.args[0];
    }
}

TEST(PerFileOutput, AnInputsOutputThatIsAnInputEndsTheRunBeforeAnything) {
    // The folder is the input's own (found by name, by a wildcard, in
    // another case, without the default extension): status 2 in one line
    // naming both, nothing played, nothing made.
    TempDir dir;
    std::string here = tone44(dir, "here.wav", 0.1, 441);
    tone44(dir, "a.wav", 0.1, 441);
    dir.mkdir("out");
    std::string other = tone44(dir, "out/b.wav", 0.1, 441);
    tone44(dir, "b.wav", 0.1, 882);
    const struct {
        std::vector<std::string> args;
        const char* out;
        const char* output; // the output that is an input
        const char* of;     // the input whose output it is
        const char* named;  // the argument that names the input
    } cases[] = {
        {{"here.wav"}, "./", "./here.wav", "here.wav", "here.wav"},
        {{"*"}, "./", "./a.wav", "a.wav", "*"},
        {{"a.wav", "out/b.wav"}, "out/", "out/b.wav", "out/b.wav", "out/b.wav"},
        {{"/i", "OUT\\B"}, "out/", "out/b.wav", "out/b.wav", "OUT\\B"},
    };
    const Bytes here_before = read_host_file(here), other_before = read_host_file(other);
    for (const auto& c : cases) {
        LurvikRun r = run_lurvik(c.args, LurvikOptions().with_env(std::string("LURVIK_OUT=wav:") + c.out).in(dir.path()));
        EXPECT_EQ(r.status, 2) << c.output << ": " << r.err;
        std::string line = r.err.substr(0, r.err.find('\n') + 1);
        EXPECT_EQ(line, std::string("lurvik: LURVIK_OUT=wav:") + c.out + ": " + c.output + ", the output of " + c.of +
                            ", is an input of this run (the argument \"" + c.named + "\"); name another folder\n");
        EXPECT_EQ(r.out, "") << c.output;
        EXPECT_EQ(read_host_file(here), here_before);
        EXPECT_EQ(read_host_file(other), other_before);
    }
}

TEST(PerFileOutput, InputsThatWouldShareANameGetTheirOwn) {
    // song.flac, song.ogg, song.aiff: each takes its extension into its
    // name; two song.wav of different folders take -2 after that; one line
    // for each name that would have been shared. Each output holds its own
    // input's sound.
    TempDir dir;
    std::string twin = tone44(dir, "twin.wav", 0.2, 441);
    std::string error;
    const struct {
        const char* name;
        int format;
    } decoded[] = {{"song.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}, {"song.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                   {"song.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16}};
    for (const auto& d : decoded)
        ASSERT_TRUE(write_sound_file(dir.path() + "/" + d.name, d.format, 44100, 2, read_sound_file(twin).samples, &error))
            << error;
    dir.mkdir("x");
    dir.mkdir("y");
    tone44(dir, "x/tune.wav", 0.1, 441);
    tone44(dir, "y/tune.wav", 0.3, 882);
    std::string out = dir.mkdir("out");
    LurvikRun r = run_lurvik({"song.flac", "song.ogg", "song.aiff", "x/tune.wav", "y/tune.wav"},
                             LurvikOptions().with_env("LURVIK_OUT=wav:out/").in(dir.path()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(names_in(out), (std::set<std::string>{"song-flac.wav", "song-ogg.wav", "song-aiff.wav", "tune-wav.wav",
                                                    "tune-wav-2.wav"}));
    EXPECT_EQ(r.err,
              "lurvik: inputs that would share the output out/song.wav get their own: song.flac -> out/song-flac.wav, "
              "song.ogg -> out/song-ogg.wav, song.aiff -> out/song-aiff.wav\n"
              "lurvik: inputs that would share the output out/tune.wav get their own: tune.wav -> out/tune-wav.wav, "
              "tune.wav -> out/tune-wav-2.wav\n");
    for (const char* name : {"song-flac.wav", "song-ogg.wav", "song-aiff.wav"})
        EXPECT_NEAR(loud_seconds(read_sound_file(out + "/" + name)), 0.2, 0.01) << name;
    EXPECT_NEAR(loud_seconds(read_sound_file(out + "/tune-wav.wav")), 0.1, 0.01);
    EXPECT_NEAR(loud_seconds(read_sound_file(out + "/tune-wav-2.wav")), 0.3, 0.01);
}

TEST(PerFileOutput, FilesThatAreNoInputsAreReplaced) {
    // A folder rendered a second time into the same place gets the same
    // files again; a file of an output's name that is not an input is
    // replaced (the input here is tune.riff, tune.wav the user's).
    TempDir dir;
    tone44(dir, "a.wav", 0.2, 441);
    tone44(dir, "tune.riff", 0.1, 882);
    dir.write("tune.wav", "the user's own");
    std::string out = dir.mkdir("out");
    LurvikOptions o = LurvikOptions().with_env("LURVIK_OUT=wav:out/").in(dir.path());
    ASSERT_EQ(run_lurvik({"a.wav"}, o).status, 0);
    const Bytes first = read_host_file(out + "/a.wav");
    ASSERT_TRUE(write_host_file(out + "/a.wav", Bytes(300000, 'x')));
    LurvikRun r = run_lurvik({"a.wav"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_host_file(out + "/a.wav"), first);
    r = run_lurvik({"tune.riff"}, LurvikOptions().with_env("LURVIK_OUT=wav:./").in(dir.path()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NEAR(loud_seconds(read_sound_file(dir.path() + "/tune.wav")), 0.1, 0.01);
    expect_whole_wav(dir.path() + "/tune.wav", "tune.wav replaced");
}

TEST(PerFileOutput, AnOutputThatCannotBeMadeIsSaidAndTheRunGoesOn) {
    // b's output cannot be made: another process writes it (it holds it
    // locked, as every run does its outputs), a link is at its name (not
    // written through, dangling or not), a folder is. One line says so; a
    // and c play on into their outputs, whole; b's file or link stays as it
    // was; the end names b, status 3.
    TempDir dir;
    tone44(dir, "a.wav", 0.2, 441);
    tone44(dir, "b.wav", 0.2, 882);
    tone44(dir, "c.wav", 0.2, 661);
    tone44(dir, "target.wav", 0.1, 441);
    const struct {
        const char* what;
        const char* reason;
    } cases[] = {
        {"locked", "another process is writing it"},
        {"dangling", "a symbolic link is there: not written through"},
        {"link", "a symbolic link is there: not written through"},
        {"folder", "something other than a plain file is there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = dir.mkdir(std::string("out-") + c.what), b = out + "/b.wav";
        int held = -1;
        if (std::string(c.what) == "locked") {
            dir.write(std::string("out-") + c.what + "/b.wav", "another run's");
            held = open(b.c_str(), O_RDONLY);
            ASSERT_EQ(flock(held, LOCK_EX), 0);
        }
        if (std::string(c.what) == "dangling") {
            ASSERT_EQ(symlink("nowhere.wav", b.c_str()), 0);
        }
        if (std::string(c.what) == "link") {
            ASSERT_EQ(symlink((dir.path() + "/target.wav").c_str(), b.c_str()), 0);
        }
        if (std::string(c.what) == "folder") dir.mkdir(std::string("out-") + c.what + "/b.wav");
        const Bytes target = read_host_file(dir.path() + "/target.wav");
        LurvikRun r = run_lurvik({"a.wav", "b.wav", "c.wav"},
                                 LurvikOptions().with_env("LURVIK_OUT=wav:out-" + std::string(c.what) + "/").in(dir.path()));
        if (held >= 0) close(held);
        EXPECT_EQ(r.status, 3) << r.err;
        std::string name = "out-" + std::string(c.what) + "/b.wav";
        EXPECT_EQ(r.err, "lurvik: " + name + ": " + c.reason + "; b.wav has no output\n" +
                             "lurvik: b.wav: played without an output: " + name + " was not made\n");
        for (const char* played : {"a.wav", "c.wav"}) {
            EXPECT_NEAR(loud_seconds(read_sound_file(out + "/" + played)), 0.2, 0.01) << played;
            expect_whole_wav(out + "/" + played, played);
        }
        EXPECT_EQ(names_in(out), (std::set<std::string>{"a.wav", "b.wav", "c.wav"}));
        EXPECT_EQ(read_host_file(dir.path() + "/target.wav"), target);
        EXPECT_NE(access((out + "/nowhere.wav").c_str(), F_OK), 0);
        if (held >= 0) {
            const std::string was = "another run's";
            EXPECT_EQ(read_host_file(b), Bytes(was.begin(), was.end()));
        }
    }
}

TEST(PerFileOutput, AnInputOfAnyNameGoesOnInItsOutput) {
    // A name of 245 bytes, played twice: its output goes on whatever the
    // length (no temporary name is made of it), in either format.
    TempDir dir;
    std::string name = std::string(241, 'n');
    tone44(dir, name + ".wav", 0.1, 441);
    tone44(dir, "b.wav", 0.1, 882);
    for (const char* prefix : {"wav", "flac"}) {
        SCOPED_TRACE(prefix);
        std::string out = dir.mkdir(std::string("out-") + prefix), ext = std::string(".") + prefix;
        LurvikRun r = run_lurvik({name + ".wav", "b.wav", name + ".wav"},
                                 LurvikOptions().with_env(std::string("LURVIK_OUT=") + prefix + ":out-" + prefix + "/").in(dir.path()));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(names_in(out), (std::set<std::string>{name + ext, "b" + ext}));
        EXPECT_GT(read_sound_file(out + "/" + name + ext).frames, 2 * 4410); // both plays
    }
}

TEST(PerFileOutput, InputsBeyondThoseKeptOpenGoOnInTheirOutputsToo) {
    // More inputs than outputs kept open, each played twice: those closed
    // meanwhile are written on (a WAV) or copied (a FLAC) when they come
    // back; every output holds both plays, whole, and nothing else is left.
    TempDir dir;
    std::vector<std::string> once;
    std::set<std::string> names;
    for (int i = 0; i < ROUTING_KEPT_MAX + 3; i++) once.push_back(tone44(dir, "t" + std::to_string(i) + ".wav", 0.05, 441 + 20 * i));
    std::vector<std::string> args(once);
    args.insert(args.end(), once.begin(), once.end());
    for (const char* prefix : {"wav", "flac"}) {
        SCOPED_TRACE(prefix);
        std::string out = dir.mkdir(std::string("out-") + prefix), ext = std::string(".") + prefix;
        LurvikRun r = run_lurvik(args, LurvikOptions().with_env(std::string("LURVIK_OUT=") + prefix + ":" + out + "/"));
        ASSERT_EQ(r.status, 0) << r.err;
        std::set<std::string> made = names_in(out);
        EXPECT_EQ(made.size(), once.size());
        for (const std::string& n : made) {
            SoundFile f = read_sound_file(out + "/" + n);
            EXPECT_GT(f.frames, 2 * 2205) << n;
            if (ext == ".wav") expect_whole_wav(out + "/" + n, n);
        }
    }
}

TEST(PerFileOutput, AProcessKilledOutrightLeavesItsOutputsReadableAndNothingElse) {
    // a b a b ..., killed (SIGKILL) at a moment drawn at random, 20 times per
    // format: the folder holds a's and b's outputs at most, each one that
    // libsndfile opens; no temporary file beside them.
    TempDir dir;
    tone44(dir, "a.wav", 0.1, 441);
    tone44(dir, "b.wav", 0.1, 882);
    std::vector<std::string> args;
    for (int i = 0; i < 200; i++) args.push_back(i % 2 ? "b.wav" : "a.wav");
    std::mt19937 random(19);
    for (const char* prefix : {"wav", "flac"}) {
        for (int trial = 0; trial < 20; trial++) {
            SCOPED_TRACE(std::string(prefix) + " " + std::to_string(trial));
            std::string out = dir.mkdir(std::string("out-") + prefix + std::to_string(trial)), ext = std::string(".") + prefix;
            int wait_us = std::uniform_int_distribution<int>(0, 60000)(random);
            LurvikRun r = run_lurvik(args, LurvikOptions()
                                               .with_env(std::string("LURVIK_OUT=") + prefix + ":" + out + "/")
                                               .in(dir.path())
                                               .during([wait_us](pid_t pid) {
                                                   usleep(useconds_t(wait_us));
                                                   kill(pid, SIGKILL);
                                               }));
            for (const std::string& n : names_in(out)) {
                EXPECT_TRUE(n == "a" + ext || n == "b" + ext) << n;
                EXPECT_TRUE(read_sound_file(out + "/" + n).opened) << n;
            }
        }
    }
}

TEST(PerFileOutput, AFolderThatCannotTakeTheFilesIsABadValue) {
    TempDir dir;
    std::string a = tone44(dir, "a.wav", 0.1, 441);
    const struct {
        const char* value;
        const char* said;
    } cases[] = {
        {"wav:missing/", "cannot make files in missing/: No such file or directory"},
        {"flac:a.wav/", "cannot make files in a.wav/: Not a directory"},
        {"wav:missing/deeper/,rate=22050", "cannot make files in missing/deeper/: No such file or directory"},
        {"flac:,max=5", "no file name"},
    };
    for (const auto& c : cases) {
        LurvikRun r = run_lurvik({"a.wav"}, LurvikOptions().with_env(std::string("LURVIK_OUT=") + c.value).in(dir.path()));
        EXPECT_EQ(r.status, 2) << c.value;
        EXPECT_EQ(r.err.rfind(std::string("lurvik: LURVIK_OUT=") + c.value + ": " + c.said, 0), 0u) << c.value << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "") << c.value;
    }
    // A folder named without the slash is still refused as a file, with the hint.
    dir.mkdir("out");
    LurvikRun r = run_lurvik({"a.wav"}, LurvikOptions().with_env("LURVIK_OUT=wav:out").in(dir.path()));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("out is a folder (a name ending in / makes one file per input in it)"), std::string::npos) << r.err;
}

} // namespace
