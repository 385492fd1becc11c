// The renderer's pump is the host's: its period moves no trace line and changes no sound.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "settings/settings.h"
#include "machine/machine.h"
#include "pcm86/pcm86_player.h"
#include "softplay/player.h"
#include "support/wave_bytes.h"

namespace {

// Everything the devices logged, drained at every pump into one flat record
// (frames one by one: how the log splits its blocks is its own affair).
std::vector<int64_t> sound;
void collect(machine_time now) {
    sound_log out;
    machine_sound_log().drain(now, out);
    for (const beeper_edge& e : out.beeper) sound.insert(sound.end(), {int64_t(e.time), e.level});
    for (const ssg_change& c : out.ssg) sound.insert(sound.end(), {int64_t(c.time), c.channel, c.level});
    for (const pcm_block& b : out.pcm)
        for (size_t i = 0; i + 1 < b.frames.size(); i += 2)
            sound.insert(sound.end(), {int64_t(b.start + i / 2 * b.period), b.frames[i], b.frames[i + 1]});
}

struct run_record {
    std::string trace;
    std::vector<int64_t> sound;
    machine_time end;
};

// Plays 'path' on 'items' with a key at 'keys', the pump every 'period'.
run_record play(const char* items, const char* keys, const std::string& path, int method, machine_time period) {
    settings_reset();
    run_record r;
    EXPECT_EQ(machine_init(items, keys), 0);
    machine_trace_to_string(&r.trace);
    sound.clear();
    machine_set_pump(collect, period);
    if (method < 0) {
        EXPECT_EQ(play_pcm86(path.c_str()), 0);
    } else {
        output_method = int16_t(method);
        play_software(path.c_str());
    }
    collect(machine_now());
    machine_set_pump(nullptr, 0);
    machine_trace_to_string(nullptr);
    r.sound = sound;
    r.end = machine_now();
    return r;
}

// The -86 board's start and every top-up, and the beeper's ticks, land on
// the same times whether the pump comes every 5 ms, at an odd period of its
// own or seldom; so does a key between them.
TEST(PumpPeriod, TraceAndSoundAreTheSameForEveryPeriod) {
    TempDir dir;
    Bytes frames;
    for (int i = 0; i < 9000; i++)
        for (int b : {i & 0xFF, (i >> 3) & 0xFF, (3 * i) & 0xFF, (i >> 5) & 0xFF}) frames.push_back(uint8_t(b));
    std::string stereo = dir.write("s.wav", WaveBytes().riff().fmt(1, 2, 44100, 16).data(frames).bytes());
    std::string mono = dir.write("m.wav", WaveBytes().riff().fmt(1, 1, 22050, 8).data(Bytes(frames.begin(), frames.begin() + 6000)).bytes());
    const machine_time periods[] = {TICKS_PER_SECOND / 200, 5'003'311, TICKS_PER_SECOND / 23};
    const struct {
        const char* items;
        const char* keys;
        const std::string& path;
        int method; // -1: the -86 board
    } cases[] = {
        {nullptr, nullptr, stereo, -1},
        {"bios0501=0x80", "0.0536:A", stereo, -1},
        {nullptr, "0.05:A", mono, METHOD_PWM},
        {"pc9801-beep", nullptr, mono, METHOD_DELTA},
    };
    for (const auto& c : cases) {
        run_record first = play(c.items, c.keys, c.path, c.method, periods[0]);
        EXPECT_GT(first.sound.size(), 1000u);
        for (machine_time period : periods) {
            run_record other = play(c.items, c.keys, c.path, c.method, period);
            std::string label = std::string(c.items ? c.items : "default") + ", method " +
                                std::to_string(c.method) + ", pump every " + std::to_string(period) + " ticks";
            EXPECT_TRUE(other.trace == first.trace) << label;
            EXPECT_TRUE(other.sound == first.sound) << label;
            EXPECT_EQ(other.end, first.end) << label;
        }
    }
}

} // namespace
