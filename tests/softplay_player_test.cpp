// The software player, run as the program: status line, memory plan and
// segments, repeat, the keys, and what each play hands the engine.
#include <gtest/gtest.h>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>
#include "support/run_lurvik.h"
#include "support/trace_reader.h"
#include "support/wave_bytes.h"

namespace {

// One play of the engine, from the trace: the ticks between the timer vector
// going to the program's handler and back to the system's, and the beeper
// counts that those ticks wrote.
struct play {
    int ticks = 0;
    int pulses = 0;
    unsigned timer_count = 0; // the count written to timer counter 0 at the start
};

struct result {
    LurvikRun run;
    std::string status;       // standard output with each file's path shown as P
    std::vector<play> plays;
};

std::vector<play> plays_of(const std::string& trace) {
    std::vector<play> plays;
    bool playing = false;
    int count_bytes = 0;
    int timer_bytes = 0;
    for (const trace_event& e : read_trace(trace).events) {
        if (e.kind == "vec" && e.port == 0x08) {
            playing = !e.system;
            if (playing) plays.emplace_back();
            count_bytes = 0;
            timer_bytes = 0;
        } else if (playing && e.kind == "int" && e.port == 0x08) {
            plays.back().ticks++;
        } else if (playing && e.kind == "out" && (e.port == 0x0073 || e.port == 0x3FDB)) {
            if (++count_bytes % 2 == 0) plays.back().pulses++;
        } else if (playing && e.kind == "out" && e.port == 0x0071 && timer_bytes < 2) {
            plays.back().timer_count |= e.value << (8 * timer_bytes++);
        }
    }
    return plays;
}

result play_files(const std::vector<std::pair<std::string, Bytes>>& files,
                  std::vector<std::string> args, std::vector<std::string> env = {}) {
    TempDir dir;
    for (const auto& [name, bytes] : files) dir.write(name, bytes);
    std::string trace = dir.path() + "/trace.txt";
    // Without the PC-9801-86 board, every file goes to the software player.
    LurvikOptions options = LurvikOptions().in(dir.path()).with_env("LURVIK_TRACE=" + trace);
    std::string machine = "LURVIK_MACHINE=pcm86=off";
    for (const std::string& e : env) {
        if (e.rfind("LURVIK_MACHINE=", 0) == 0)
            machine.append(",").append(e, 15); // not "," + substr: g++ 12 -O3 warns falsely (-Wrestrict)
        else
            options.with_env(e);
    }
    options.with_env(machine);
    result r;
    r.run = run_lurvik(args, options);
    r.status = std::regex_replace(r.run.out, std::regex(" \\[[^\\]]*\\]"), " [P]");
    Bytes t = read_host_file(trace);
    r.plays = plays_of(std::string(t.begin(), t.end()));
    return r;
}

Bytes wave8(uint32_t rate, const Bytes& samples) {
    return WaveBytes().riff().fmt(1, 1, rate, 8).data(samples).bytes();
}

const std::string SAVE = "\x1b[s";
const std::string LOADING = "\x1b[u [P] ... loading now";
const std::string PLAYING = "\x1b[u [P] ... playing now";
const std::string NEXT = "\x1b[u";
const std::string PLAYED = "\x1b[u [P] ... played      \n";
const std::string SKIPPED = "\x1b[u [P] ... skipped     \n";
const std::string STOPPED = "\x1b[u [P] ... stopped     \n";

std::string segments(int n) {
    std::string s = SAVE + LOADING + PLAYING;
    for (int i = 1; i < n; i++) s += NEXT + LOADING + PLAYING;
    return s;
}

int total_pulses(const std::vector<play>& plays) {
    int n = 0;
    for (const play& p : plays) n += p.pulses;
    return n;
}

TEST(SoftwarePlayer, FileThatFitsPlaysOnceWithDoubling) {
    // 8-bit 11025 Hz through /z: doubled to 2000 levels, the first a half
    // level (0x7F, no pulse), every other one above the zero line.
    result r = play_files({{"a.wav", wave8(11025, Bytes(1000, 0xFF))}}, {"/z", "a.wav"});
    EXPECT_EQ(r.run.status, 0);
    EXPECT_EQ(r.status, SAVE + LOADING + PLAYING + PLAYED);
    ASSERT_EQ(r.plays.size(), 1u);
    EXPECT_EQ(r.plays[0].pulses, 1999);
    EXPECT_EQ(r.plays[0].ticks, 2001) << "2000 levels and the tick that finds none left";
}

TEST(SoftwarePlayer, RateAndLevelCountHandedToTheEngineFollowTheMethod) {
    // 1000 frames; the timer count names the play rate (2,457,600 Hz clock),
    // the ticks the levels played (one more tick finds none left).
    const struct {
        const char* what;
        std::vector<std::string> options;
        uint32_t rate;
        unsigned timer_count;
        int levels;
    } cases[] = {
        {"beeper, 11025 Hz: doubled to 22050", {"/p"}, 11025, 111, 2000},
        {"beeper, 11026 Hz: unchanged", {"/d"}, 11026, 222, 1000},
        {"beeper, 22050 Hz: unchanged", {"/z"}, 22050, 111, 1000},
        {"beeper, 22051 Hz: reduced to 22050", {"/p"}, 22051, 111, 999},
        {"beeper, 44100 Hz: every second level", {"/p"}, 44100, 111, 500},
        {"SSG, 11025 Hz: unchanged", {"/psg"}, 11025, 222, 1000},
        {"SSG, 8000 Hz: never doubled", {"/psg"}, 8000, 307, 1000},
        {"SSG, 22050 Hz: reduced to 11025", {"/psg"}, 22050, 222, 500},
        {"forced 8000 on a 44100 Hz file: doubled, not reduced", {"/s8000", "/p"}, 44100, 153, 2000},
        {"forced 44100 on an 8000 Hz file: reduced", {"/s44100", "/z"}, 8000, 111, 500},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        args.push_back("a.wav");
        result r = play_files({{"a.wav", wave8(c.rate, Bytes(1000, 0x80))}}, args,
                              {"LURVIK_MACHINE=fm=0x188,bios0501=0x00"});
        EXPECT_EQ(r.status, SAVE + LOADING + PLAYING + PLAYED) << c.what;
        ASSERT_EQ(r.plays.size(), 1u) << c.what;
        EXPECT_EQ(r.plays[0].timer_count, c.timer_count) << c.what;
        EXPECT_EQ(r.plays[0].ticks, c.levels + 1) << c.what;
    }
}

TEST(SoftwarePlayer, FrameCountsFollowThePaddedSize) {
    // /d gives one pulse at the fall to the frame that the pad byte ends, and
    // only when that frame is played; /z counts the levels above the zero line.
    const struct { const char* what; const char* option; Bytes wav; int pulses; } cases[] = {
        {"odd 8-bit chunk: the pad byte is a frame", "/d",
         WaveBytes().riff().fmt(1, 1, 22050, 8).data(Bytes(1001, 0xFF)).bytes(), 1},
        {"16-bit stereo, 40000 bytes: 10000 frames", "/z",
         WaveBytes().riff().fmt(1, 2, 22050, 16).data([] {
             Bytes b;
             for (int i = 0; i < 10000; i++) b.insert(b.end(), {0xFF, 0x7F, 0x00, 0x80});
             return b;
         }()).bytes(), 10000},
        {"odd 16-bit mono chunk: 1002 bytes, 501 frames", "/d",
         WaveBytes().riff().fmt(1, 1, 22050, 16).data([] {
             Bytes b;
             for (int i = 0; i < 500; i++) b.insert(b.end(), {0xFF, 0x7F});
             b.push_back(0xFF); // low byte of the 501st; its high byte is the pad, 0
             return b;
         }()).bytes(), 1},
        {"chunks after the data, a second data chunk among them, are passed over", "/z",
         WaveBytes().riff().fmt(1, 1, 22050, 8).data(Bytes(1000, 0xFF)).chunk("LIST", Bytes(9, 0))
             .data(Bytes(500, 0xFF)).bytes(), 1000},
    };
    for (const auto& c : cases) {
        result r = play_files({{"a.wav", c.wav}}, {c.option, "a.wav"});
        EXPECT_EQ(r.status, SAVE + LOADING + PLAYING + PLAYED) << c.what;
        EXPECT_EQ(total_pulses(r.plays), c.pulses) << c.what;
    }
}

TEST(SoftwarePlayer, EmptyDataChunkIsPlayed) {
    result r = play_files({{"a.wav", wave8(22050, {})}}, {"/p", "a.wav"});
    EXPECT_EQ(r.run.status, 0);
    EXPECT_EQ(r.status, SAVE + LOADING + PLAYING + PLAYED);
    ASSERT_EQ(r.plays.size(), 1u);
    EXPECT_EQ(r.plays[0].ticks, 1);
}

TEST(SoftwarePlayer, SegmentsWhenTheFarHeapIsShort) {
    const struct {
        const char* what;
        uint32_t rate;
        const char* heap;
        int loads;
        int pulses;
    } cases[] = {
        // 320, 320, 320 and 40 frames, each announced.
        {"room for 320 frames", 22050, "farheap=320", 4, 1000},
        // 640 bytes hold 320 doubled frames; each load's first level rises from 0.
        {"doubling in 640 bytes", 11025, "farheap=640", 4, 3 * 639 + 79},
        // Each segment is reduced by itself: 213 + 213 + 213 + 26 levels at
        // 22050 Hz where the whole file would give 666.
        {"33075 Hz reduced per segment", 33075, "farheap=320", 4, 665},
    };
    for (const auto& c : cases) {
        result r = play_files({{"a.wav", wave8(c.rate, Bytes(1000, 0xFF))}}, {"/z", "a.wav"},
                              {std::string("LURVIK_MACHINE=") + c.heap});
        EXPECT_EQ(r.run.status, 0) << c.what;
        EXPECT_EQ(r.status, segments(c.loads) + PLAYED) << c.what;
        EXPECT_EQ(int(r.plays.size()), c.loads) << c.what;
        EXPECT_EQ(total_pulses(r.plays), c.pulses) << c.what;
    }
}

TEST(SoftwarePlayer, DoubledSizePastThirtyTwoBitsIsSegmentedNotWrapped) {
    // 0x80000100 frames of 11025 Hz doubled: 0x100000200 bytes, which wraps
    // to a 512-byte block in 32 bits. The stream is played in segments of the
    // free far heap instead (the missing bytes read as -1, level 255), and S
    // ends it during the first.
    Bytes wav = WaveBytes().riff().fmt(1, 1, 11025, 8).data(Bytes(16, 0x80), 0x80000100u).bytes();
    result r = play_files({{"a.wav", wav}}, {"/z", "a.wav"}, {"LURVIK_KEYS=0.05:S"});
    EXPECT_EQ(r.run.status, 0);
    EXPECT_EQ(r.status, SAVE + LOADING + PLAYING + SKIPPED);
    ASSERT_EQ(r.plays.size(), 1u);
    EXPECT_GT(r.plays[0].ticks, 1000);
}

TEST(SoftwarePlayer, NoMemoryAtAllIsReported) {
    result r = play_files({{"a.wav", wave8(22050, Bytes(100, 0x80))}}, {"/p", "a.wav"},
                          {"LURVIK_MACHINE=farheap=0"});
    EXPECT_EQ(r.run.status, 0);
    EXPECT_EQ(r.run.out, "") << "not even the cursor save";
    EXPECT_EQ(r.run.err, "処理系におけるバグです。farcoreleftで返されたサイズをfarmallocで確保できません\n");
    EXPECT_TRUE(r.plays.empty());
}

TEST(SoftwarePlayer, RepeatInMemoryPrintsNothingBetweenPasses) {
    // 1000 levels last 45 ms: several passes before the S key at 0.3 s.
    result r = play_files({{"a.wav", wave8(22050, Bytes(1000, 0xFF))}}, {"/r", "/z", "a.wav"},
                          {"LURVIK_KEYS=0.3:S"});
    EXPECT_EQ(r.run.status, 0);
    EXPECT_EQ(r.status, SAVE + LOADING + PLAYING + SKIPPED);
    ASSERT_GE(r.plays.size(), 4u);
    for (size_t i = 0; i + 1 < r.plays.size(); i++) EXPECT_EQ(r.plays[i].pulses, 1000) << "pass " << i;
}

TEST(SoftwarePlayer, SegmentedRepeatStartsAgainAtTheFirstSample) {
    // The first 320 frames are silent (no pulse with /z), the rest above the
    // zero line; a pass that did not go back would play past the end, where
    // missing bytes give level 255 and pulses.
    Bytes samples(1000, 0xFF);
    for (int i = 0; i < 320; i++) samples[size_t(i)] = 0x80;
    result r = play_files({{"a.wav", wave8(22050, samples)}}, {"/r", "/z", "a.wav"},
                          {"LURVIK_MACHINE=farheap=320", "LURVIK_KEYS=0.15:S"});
    EXPECT_EQ(r.run.status, 0);
    ASSERT_GE(r.plays.size(), 6u);
    const int per_load[4] = {0, 320, 320, 40};
    for (size_t i = 0; i + 1 < r.plays.size(); i++)
        EXPECT_EQ(r.plays[i].pulses, per_load[i % 4]) << "play " << i;
    EXPECT_EQ(r.status, segments(int(r.plays.size())) + SKIPPED);
}

TEST(SoftwarePlayer, KeysEndTheFileOrTheRun) {
    // A 0.5 s file each, keys at 0.2 s: S goes on with the next file, STOP
    // and Ctrl-C end the run.
    Bytes wav = wave8(22050, Bytes(11025, 0xFF));
    const struct { const char* keys; std::string status; size_t plays; } cases[] = {
        {"LURVIK_KEYS=0.2:S", SAVE + LOADING + PLAYING + SKIPPED + SAVE + LOADING + PLAYING + PLAYED, 2},
        {"LURVIK_KEYS=0.2:STOP", SAVE + LOADING + PLAYING + STOPPED, 1},
        {"LURVIK_KEYS=0.2:ctrl-c", SAVE + LOADING + PLAYING + STOPPED, 1},
    };
    for (const auto& c : cases) {
        result r = play_files({{"a.wav", wav}, {"b.wav", wav}}, {"/z", "a.wav", "b.wav"}, {c.keys});
        EXPECT_EQ(r.run.status, 0) << c.keys;
        EXPECT_EQ(r.status, c.status) << c.keys;
        EXPECT_EQ(r.plays.size(), c.plays) << c.keys;
    }
}

// The times (seconds) of the last port access before the first timer vector
// set and of the first one after it.
std::pair<double, double> around_first_start(const std::string& trace) {
    double before = -1;
    bool vector_set = false;
    for (const trace_event& e : read_trace(trace).events) {
        bool port = e.kind == "out" || e.kind == "in";
        if (e.kind == "vec" && e.port == 0x08) vector_set = true;
        if (port && !vector_set) before = e.seconds;
        if (port && vector_set) return {before, e.seconds};
    }
    return {before, -1};
}

TEST(SoftwarePlayer, CtrlCDuringALoadStopsAtTheFirstPoll) {
    // Loading takes no emulated time, so a Ctrl-C timed after the last port
    // access before the load is delivered at the first one after it, inside
    // engine_start: the flag is set before the wait loop polls.
    Bytes wav = wave8(22050, Bytes(11025, 0xFF));
    TempDir dir;
    dir.write("a.wav", wav);
    std::string trace = dir.path() + "/trace.txt";
    run_lurvik({"/z", "a.wav"}, LurvikOptions().in(dir.path()).with_env("LURVIK_TRACE=" + trace)
                                    .with_env("LURVIK_MACHINE=pcm86=off"));
    Bytes t = read_host_file(trace);
    auto [before, after] = around_first_start(std::string(t.begin(), t.end()));
    ASSERT_GE(before, 0);
    ASSERT_GT(after, before);
    char keys[64];
    std::snprintf(keys, sizeof keys, "LURVIK_KEYS=%.9f:ctrl-c", (before + after) / 2);
    result r = play_files({{"a.wav", wav}, {"b.wav", wav}}, {"/z", "a.wav", "b.wav"}, {keys});
    EXPECT_EQ(r.status, SAVE + LOADING + PLAYING + STOPPED);
    ASSERT_EQ(r.plays.size(), 1u);
    EXPECT_EQ(r.plays[0].ticks, 0);
}

TEST(SoftwarePlayer, FormatsTheEngineCannotTimeAreRefusedUntouched) {
    const struct { const char* what; const char* option; const char* machine; Bytes wav; const char* err; } cases[] = {
        {"no channels", "/p", "farheap=4096",
         WaveBytes().riff().fmt_fields(1, 0, 22050, 22050, 1, 8).data(Bytes(10, 0x80)).bytes(),
         " [P] - no channels in \"fmt \" CK.\n"},
        {"18 Hz doubled to 36", "/p", "bios0501=0x00",
         wave8(18, Bytes(10, 0x80)), " [P] - rate too low to play (18 Hz)\n"},
        {"rate 0", "/d", "bios0501=0x00", wave8(0, Bytes(10, 0x80)),
         " [P] - rate too low to play (0 Hz)\n"},
        {"37 Hz on the SSG", "/psg", "bios0501=0x00", wave8(37, Bytes(10, 0x80)),
         " [P] - rate too low to play (37 Hz)\n"},
        {"30 Hz on the SSG at 1,996,800 Hz", "/psg", "bios0501=0x80", wave8(30, Bytes(10, 0x80)),
         " [P] - rate too low to play (30 Hz)\n"},
    };
    for (const auto& c : cases) {
        result r = play_files({{"a.wav", c.wav}}, {c.option, "a.wav"},
                              {std::string("LURVIK_MACHINE=") + c.machine});
        EXPECT_EQ(r.run.status, 0) << c.what;
        EXPECT_EQ(r.run.out, "") << c.what;
        EXPECT_EQ(std::regex_replace(r.run.err, std::regex(" \\[[^\\]]*\\]"), " [P]"), c.err) << c.what;
        EXPECT_TRUE(r.plays.empty()) << c.what;
    }
    // The lowest rates that can be timed play.
    const struct { const char* option; const char* machine; uint32_t rate; } fine[] = {
        {"/p", "bios0501=0x00", 19}, {"/psg", "bios0501=0x00", 38}, {"/psg", "bios0501=0x80", 31},
    };
    for (const auto& c : fine) {
        result r = play_files({{"a.wav", wave8(c.rate, Bytes(2, 0x80))}}, {c.option, "a.wav"},
                              {std::string("LURVIK_MACHINE=") + c.machine});
        EXPECT_EQ(r.status, SAVE + LOADING + PLAYING + PLAYED) << c.option << " " << c.rate;
        EXPECT_EQ(r.plays.size(), 1u) << c.option << " " << c.rate;
    }
}

} // namespace
