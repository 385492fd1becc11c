// The -86 board player: rates, the board's port sequence, the FIFO bytes, the sound, keys and status texts.
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>
#include "machine/machine.h"
#include "pcm86/pcm86_player.h"
#include "settings/settings.h"
#include "support/run_lurvik.h"
#include "support/sound_file.h"
#include "support/trace_reader.h"
#include "support/wave_bytes.h"

namespace {

// ANSI "save cursor", three bytes long; the repeat test relies on that length when it steps over
// it with substr(0, 3).
const char ESC_SAVE[] = "\x1b[s";
const char ESC_RESTORE[] = "\x1b[u";
// Printed by the program itself. The runs set LURVIK_CONSOLE=utf8 so that this literal can be
// compared with the captured output.
const char REFUSAL[] = "この周波数はPC9801-86ボードでの再生はできません\n";

// The line has no newline: the closing text restores the cursor and overwrites it in place. The
// inner parentheses make a std::string first, since two char arrays cannot be added.
std::string playing(const std::string& path) { return ESC_RESTORE + (" [" + path + "] ... playing now"); }
// Callers pad 'word' to 12 characters so that it covers the 11 of "playing now"; a shorter word
// would leave the tail of the old text on the screen.
std::string ended(const std::string& path, const std::string& word) {
    return ESC_RESTORE + (" [" + path + "] ... " + word + "\n");
}

// ---- the trace ---------------------------------------------------------------

using event = trace_event;

// Port 0xA460, where the board's ID is read, lies outside this range, so probing for the board
// does not count as touching it.
bool is_board(const event& e) {
    return (e.kind == "in" || e.kind == "out") && e.port >= 0xA466 && e.port <= 0xA46C;
}
bool is_fifo_write(const event& e) { return e.kind == "out" && e.port == 0xA46C; }
bool is(const event& e, const char* kind, unsigned port) { return e.kind == kind && e.port == port; }
// An expected event to hand to show(), so that expected and traced writes are compared as text;
// the time stays at its default, which show() does not print.
event port_write(unsigned port, unsigned value) {
    event e;
    e.kind = "out";
    e.port = port;
    e.value = value;
    return e;
}

// One line of text without the time, such as "out a468 08" or "vec 09 system". For a "vec" event
// 'port' holds the vector number, and 'system' tells the original handler from the program's.
std::string show(const event& e) {
    char buf[64];
    if (e.kind == "in" || e.kind == "out")
        std::snprintf(buf, sizeof buf, "%s %04x %02x", std::string(e.kind).c_str(), e.port, e.value);
    else if (e.kind == "vec")
        std::snprintf(buf, sizeof buf, "vec %02x %s", e.port, e.system ? "system" : "program");
    else
        std::snprintf(buf, sizeof buf, "%s %02x", std::string(e.kind).c_str(), e.port);
    return buf;
}

// Strings together the FIFO writes of the whole trace, so with several files or passes their bytes
// follow each other without a mark between them.
std::vector<uint8_t> fifo_bytes(const std::vector<event>& trace) {
    std::vector<uint8_t> out;
    for (const event& e : trace)
        if (is_fifo_write(e)) out.push_back(uint8_t(e.value));
    return out;
}

// ---- the rendered sound --------------------------------------------------------

// Where 'want' starts in 'got', which must hold nothing but zeros before it, or -1.
long find_after_silence(const std::vector<int16_t>& got, const std::vector<int16_t>& want) {
    // Zeros at the head of 'want' cannot be told from the silence before it, so they are counted
    // and stepped back over. With want = {0, 0, 5, 6} and got = {0, 0, 0, 0, 5, 6}, lead is 2, i
    // is 4 and the start is 2.
    size_t lead = 0, i = 0;
    while (lead < want.size() && want[lead] == 0) lead++;
    while (i < got.size() && got[i] == 0) i++;
    // A 'want' of nothing but zeros has no position to find, and fewer zeros in 'got' than 'want'
    // begins with cannot be a match.
    if (lead == want.size() || i < lead) return -1;
    size_t start = i - lead;
    // An odd start would mean left and right have changed places, so it fails even if the values
    // match. The size test also catches a 'got' that is silent throughout, where i ran to its end.
    if (start % 2 != 0 || got.size() < start + want.size()) return -1; // frames are pairs
    for (size_t k = 0; k < want.size(); k++)
        if (got[start + k] != want[k]) return -1;
    return long(start);
}

// Runs the real program on files in a temporary directory. The trace and sound paths are the same
// for each run, so read trace() and sound() before calling run() again.
struct Pcm86Run : testing::Test {
    TempDir dir;
    std::string trace_path() const { return dir.path() + "/trace.txt"; }
    std::string out_path() const { return dir.path() + "/out.wav"; }

    // 'keys' is a list of seconds:key pairs, such as "0.2:S,0.35:S". With out_rate 0 no WAV output
    // is asked for, and sound() must not be used after the run.
    LurvikRun run(const std::vector<std::string>& args, const std::string& keys = "",
                  uint32_t out_rate = 0) {
        LurvikOptions o;
        // Running inside the directory lets tests pass bare names, which then appear unchanged in
        // the status lines they compare.
        o.in(dir.path()).timeout(120).with_env("LURVIK_CONSOLE=utf8");
        // The program's own reading of every file, sample sizes that the
        // decoder would take over (4 and 12 bits) included.
        o.with_env("LURVIK_DECODE=off");
        o.with_env("LURVIK_TRACE=" + trace_path());
        if (!keys.empty()) o.with_env("LURVIK_KEYS=" + keys);
        // Tests that compare samples pass the file's own rate here, so that no rate conversion
        // comes between the board's frames and the WAV.
        if (out_rate) o.with_env("LURVIK_OUT=wav:" + out_path() + ",rate=" + std::to_string(out_rate));
        return run_lurvik(args, o);
    }
    std::vector<event> trace() const { return read_trace_file(trace_path()).events; }
    SoundFile sound() const { return read_sound_file(out_path()); }
};

// 16-bit stereo frames with distinct, never-zero samples.
Bytes stereo16_frames(size_t frames, std::vector<int16_t>* samples = nullptr) {
    // Frame 0 is (1, -2), stored low byte first as 01 00 FE FF; frame 1 is (38, -55). The same
    // values are appended to 'samples', left before right, without clearing it first.
    Bytes b;
    for (size_t i = 0; i < frames; i++) {
        int16_t l = int16_t(1 + 37 * i), r = int16_t(-2 - 53 * i);
        for (int16_t s : {l, r}) {
            b.push_back(uint8_t(s & 0xFF));
            b.push_back(uint8_t(uint16_t(s) >> 8));
            if (samples) samples->push_back(s);
        }
    }
    return b;
}

// One second is 176400 bytes. Lengths matter against the 32768-byte FIFO: 0.2 s is 35280 bytes and
// fills it from file data alone, 0.1 s is 17640 bytes and needs zeros to fill it.
Bytes seconds_of_stereo16(double seconds) {
    return WaveBytes().riff().fmt(1, 2, 44100, 16).data(stereo16_frames(size_t(seconds * 44100))).bytes();
}

// ---- the rate table ------------------------------------------------------------

TEST(Pcm86Rates, OnlyTheNineFileRatesSelectAnIndex) {
    // The file rates are rounded values, so 4130 selects index 7 while the board's own 4134 is
    // refused. 65536 + 44100 catches a comparison cut to 16 bits, which would see 44100 and return
    // 0.
    const struct { uint32_t rate; int index; } cases[] = {
        {4130, 7},  {5520, 6},  {8270, 5},   {11025, 4}, {11030, 4}, {16540, 3},
        {22050, 2}, {33080, 1}, {44100, 0},  {48000, -1}, {8000, -1}, {0, -1},
        {11024, -1}, {44101, -1}, {65536 + 44100, -1}, {0xFFFFFFFF, -1}, {4134, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(pcm86_rate_index(c.rate), c.index) << c.rate;
}

// ---- the board's port sequence ----------------------------------------------------

TEST_F(Pcm86Run, PassSetUpStartAtFirstFullFifoAndStopAfterTheHookIsRemoved) {
    std::vector<int16_t> samples;
    dir.write("a.wav", WaveBytes().riff().fmt(1, 2, 44100, 16).data(stereo16_frames(100, &samples)).bytes());
    LurvikRun r = run({"a.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ESC_SAVE + playing("a.wav") + ended("a.wav", "played      "));

    std::vector<event> t = trace();
    // From the hook's installation: the set-up in its order, with the values read fed back.
    size_t at = 0;
    while (at < t.size() && !(t[at].kind == "vec" && t[at].port == 9)) at++;
    // Vector 9 is the keyboard interrupt. The hook is the anchor of this test: the board must be
    // untouched before it, and the set-up is checked from it onwards.
    ASSERT_LT(at, t.size()) << "the keyboard hook was never installed";
    EXPECT_FALSE(t[at].system);
    for (size_t i = 0; i < at; i++) EXPECT_FALSE(is_board(t[i])) << "before the hook: " << show(t[i]);

    // Keeps board ports, vector changes and writes to port 0x5F. Dropping other traffic lets the
    // checks below use fixed positions.
    std::vector<event> board;
    for (size_t i = at + 1; i < t.size(); i++)
        if (is_board(t[i]) || t[i].kind == "vec" || (t[i].kind == "out" && t[i].port == 0x5F)) board.push_back(t[i]);
    ASSERT_GE(board.size(), 8u);
    // Rate index 0 with bit 3, the FIFO reset, held. The write to 0x5F comes between setting the
    // reset and releasing it.
    EXPECT_EQ(show(board[0]), "out a468 08");
    EXPECT_EQ(show(board[1]), "out 005f 00");
    ASSERT_TRUE(is(board[2], "in", 0xA468)) << show(board[2]);
    // The release must be a read-modify-write: whatever value was read goes back with just bit 3
    // cleared, so the rate bits survive.
    EXPECT_EQ(show(board[3]), show(port_write(0xA468, board[2].value & 0xF7u)));
    // 0x32 selects 16-bit stereo, and 0xA0 sets the PCM attenuator to 0, which is full volume.
    EXPECT_EQ(show(board[4]), "out a46a 32");
    EXPECT_EQ(show(board[5]), "out a466 a0");

    // Status read, data write, ... until the first full status; then the start bit.
    size_t i = 6, written = 0;
    // Walks in pairs, a status read and then one data write, until bit 7 of the status says full.
    // Starting from an empty FIFO, that takes exactly its capacity in writes.
    for (; i + 1 < board.size() && !(is(board[i], "in", 0xA466) && (board[i].value & 0x80)); i += 2) {
        ASSERT_TRUE(is(board[i], "in", 0xA466)) << show(board[i]);
        ASSERT_TRUE(is_fifo_write(board[i + 1])) << show(board[i + 1]);
        written++;
    }
    // The file has 100 frames, 400 bytes; the other 32368 writes are the drain's zeros. A short
    // file therefore still starts with a full FIFO.
    EXPECT_EQ(written, 32768u) << "the board starts with a whole FIFO";
    ASSERT_LT(i + 2, board.size());
    ASSERT_TRUE(is(board[i + 1], "in", 0xA468)) << show(board[i + 1]);
    // Starting is a read-modify-write as well: bit 7 is added to the value just read, which keeps
    // the rate index.
    EXPECT_EQ(show(board[i + 2]), show(port_write(0xA468, board[i + 1].value | 0x80u)));
    // The mask keeps the play bit and the three rate bits; 0x80 means playing at index 0.
    EXPECT_EQ(board[i + 2].value & 0x87, 0x80u) << "rate index 0, playing";

    // The end: the hook goes first, then the board is stopped, and nothing after.
    ASSERT_GE(board.size(), 2u);
    // As the last two entries of the filtered list, these also prove that no board access follows
    // the stop.
    EXPECT_EQ(show(board[board.size() - 2]), "vec 09 system");
    EXPECT_EQ(show(board.back()), "out a468 00");

    // Every FIFO byte: the samples high byte first, then only zeros, at least a FIFO of them.
    std::vector<uint8_t> fifo = fifo_bytes(t);
    // 400 bytes of samples and then at least 32768 zeros: a whole FIFO of zeros has to go in
    // before the last sample is sure to have been played out.
    ASSERT_GE(fifo.size(), 400u + 32768u);
    // The WAV stores the low byte first and the board takes the high byte first, so the sample
    // 0x0026 is sent as 00 26.
    for (size_t k = 0; k < samples.size(); k++) {
        ASSERT_EQ(fifo[2 * k], uint8_t(uint16_t(samples[k]) >> 8)) << k;
        ASSERT_EQ(fifo[2 * k + 1], uint8_t(samples[k] & 0xFF)) << k;
    }
    for (size_t k = 400; k < fifo.size(); k++) ASSERT_EQ(fifo[k], 0) << k;
}

// The board starts two accesses after the first full status (the control
// port read back, then written with the start bit), on either timer clock and
// whatever else is scheduled: a key that arrives just then moves nothing.
TEST_F(Pcm86Run, TheBoardStartsTwoAccessesAfterTheFirstFullStatus) {
    // 35280 bytes, more than the FIFO holds, so it fills while the file still has data.
    dir.write("a.wav", seconds_of_stereo16(0.2));
    const struct {
        const char* machine;
        // Filling takes 32768 status reads and as many writes, 65536 accesses: about 53.3 ms at
        // 2457600 Hz and 65.6 ms at 1996800 Hz. The key times are set to fall close to the first
        // full status.
        const char* keys;
        double access_s; // two clocks of the 8253's input
    } cases[] = {
        {"pcm86=0x40", "", 2 / 2457600.0},
        {"pcm86=0x40", "0.0536:A", 2 / 2457600.0},
        {"bios0501=0x80", "", 2 / 1996800.0},
        {"bios0501=0x80", "0.06575:A", 2 / 1996800.0},
    };
    for (const auto& c : cases) {
        // Builds its own options because run() has no way to pass LURVIK_MACHINE.
        LurvikOptions o;
        o.in(dir.path()).with_env("LURVIK_TRACE=" + trace_path()).with_env(std::string("LURVIK_MACHINE=") + c.machine);
        if (*c.keys) o.with_env(std::string("LURVIK_KEYS=") + c.keys);
        std::string label = std::string(c.machine) + " keys " + c.keys;
        ASSERT_EQ(run_lurvik({"a.wav"}, o).status, 0) << label;
        std::vector<event> t = trace();
        size_t full = 0;
        while (full < t.size() && !(is(t[full], "in", 0xA466) && (t[full].value & 0x80))) full++;
        ASSERT_LT(full + 2, t.size()) << label;
        // Indexes the unfiltered trace, so any event that slipped in between the full status and
        // the start would move the write away from full + 2 and fail here.
        ASSERT_TRUE(is(t[full + 2], "out", 0xA468)) << label << ": " << show(t[full + 2]);
        EXPECT_EQ(t[full + 2].value & 0x80, 0x80u) << label;
        // Printed times are whole nanoseconds, rounded down.
        EXPECT_NEAR(t[full + 2].seconds - t[full].seconds, 2 * c.access_s, 1.5e-9) << label;
        // Without this check the key cases would pass even if the key never arrived.
        if (*c.keys) {
            bool key = false;
            for (const event& e : t) key = key || e.kind == "int";
            EXPECT_TRUE(key) << label << ": the key reached the program";
        }
    }
}

TEST_F(Pcm86Run, TheFileRateAloneSelectsTheBoardRate) {
    // The first control write is the rate index with the reset bit 0x08: 11030 gives 4 | 8 = 0x0C,
    // 4130 gives 7 | 8 = 0x0F. The last case gives a different rate by option, and the file's
    // 22050 still wins with 2 | 8 = 0x0A.
    const struct { uint32_t rate; const char* option; unsigned first_control; } cases[] = {
        {11030, nullptr, 0x0C}, {11025, nullptr, 0x0C}, {4130, nullptr, 0x0F},
        {33080, nullptr, 0x09}, {22050, "/s11025", 0x0A},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        dir.write("a.wav", WaveBytes().riff().fmt(1, 1, c.rate, 8).data(byte_ramp(64)).bytes());
        std::vector<std::string> args;
        if (c.option) args.push_back(c.option);
        args.push_back("a.wav");
        LurvikRun r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<event> t = trace();
        size_t k = 0;
        while (k < t.size() && !(t[k].kind == "out" && t[k].port == 0xA468)) k++;
        ASSERT_LT(k, t.size());
        EXPECT_EQ(t[k].value, c.first_control);
        EXPECT_EQ(r.out, ESC_SAVE + playing("a.wav") + ended("a.wav", "played      "));
    }
}

TEST_F(Pcm86Run, ARateTheBoardLacksIsRefusedWithoutTouchingItAndTheRunGoesOn) {
    // The last rate is 109636, whose low 16 bits are 44100; it must be refused, and reported in
    // full, rather than played as 44100.
    for (uint32_t rate : {48000u, 8000u, 65536u + 44100u}) {
        SCOPED_TRACE(rate);
        dir.write("a.wav", WaveBytes().riff().fmt(1, 2, rate, 16).data(stereo16_frames(10)).bytes());
        LurvikRun r = run({"a.wav"});
        EXPECT_EQ(r.status, 0);
        // The program's bytes as they are; the host's line names the file and its rate.
        EXPECT_EQ(r.out, REFUSAL);
        EXPECT_EQ(r.err, "lurvik: a.wav: " + std::to_string(rate) +
                             " Hz is not a rate of the PC-9801-86 board (44100, 33080, 22050, 16540, "
                             "11025 or 11030, 8270, 5520, 4130 Hz); /beep and /psg play other rates\n");
        // A refusal comes before any set-up: no board port is touched and the keyboard hook is not
        // installed.
        for (const event& e : trace()) {
            EXPECT_FALSE(is_board(e)) << show(e);
            EXPECT_NE(e.kind, "vec") << show(e);
        }
    }
    // a.wav is still the 109636 Hz file from the loop's last turn, so this run refuses its first
    // file and plays its second.
    dir.write("b.wav", WaveBytes().riff().fmt(1, 2, 44100, 16).data(stereo16_frames(10)).bytes());
    LurvikRun r = run({"a.wav", "b.wav"});
    EXPECT_EQ(r.out, REFUSAL + (ESC_SAVE + playing("b.wav") + ended("b.wav", "played      ")));
}

// ---- one FIFO byte by the table ------------------------------------------------------

TEST_F(Pcm86Run, FifoBytesFollowTheSampleLayout) {
    // Up to 8 bits, a sample has 0x80 subtracted to make it signed: 0x00 becomes 0x80, 0xFF
    // becomes 0x7F. Above 8 bits the two bytes are swapped. Three channels differ by width: the
    // 8-bit path sends each sample twice, as for mono, while the 16-bit path sends them in turn,
    // as for stereo.
    const struct {
        const char* name;
        uint16_t bits, channels;
        Bytes data;
        std::vector<uint8_t> fifo; // then zeros only
    } cases[] = {
        {"8-bit stereo", 8, 2, {0x00, 0x80, 0xFF, 0x01}, {0x80, 0x00, 0x7F, 0x81}},
        {"8-bit mono", 8, 1, {0x00, 0xFF, 0x90, 0x80}, {0x80, 0x80, 0x7F, 0x7F, 0x10, 0x10, 0x00, 0x00}},
        {"8-bit, 3 channels", 8, 3, {0x81, 0x7F}, {0x01, 0x01, 0xFF, 0xFF}},
        {"4-bit goes the 8-bit way", 4, 2, {0x10, 0xF0}, {0x90, 0x70}},
        {"16-bit mono", 16, 1, {0x34, 0x12, 0x78, 0x56}, {0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0x56, 0x78}},
        {"16-bit stereo", 16, 2, {0x34, 0x12, 0x78, 0x56}, {0x12, 0x34, 0x56, 0x78}},
        {"16-bit, 3 channels", 16, 3, {0x01, 0x80, 0xFF, 0x7F, 0x02, 0x00}, {0x80, 0x01, 0x7F, 0xFF, 0x00, 0x02}},
        {"12-bit goes the 16-bit way", 12, 1, {0xF0, 0x7F}, {0x7F, 0xF0, 0x7F, 0xF0}},
        // A sample cut short by the end of the file is silence, not the failed read's 0xFF.
        {"16-bit, odd byte at the end", 16, 2, {0x34, 0x12, 0x55}, {0x12, 0x34}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No pad byte: the file ends where the data does.
        dir.write("a.wav", WaveBytes().riff().fmt(1, c.channels, 44100, c.bits)
                               .chunk("data", c.data, std::nullopt, false).bytes());
        LurvikRun r = run({"a.wav"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<uint8_t> fifo = fifo_bytes(trace());
        // The expected bytes plus a whole FIFO of drain zeros is the least a completed pass sends.
        ASSERT_GE(fifo.size(), c.fifo.size() + 32768);
        EXPECT_EQ(std::vector<uint8_t>(fifo.begin(), fifo.begin() + long(c.fifo.size())), c.fifo);
        // Counted rather than checked byte by byte, so a fault gives one failure with a total
        // instead of thousands.
        size_t nonzero = 0;
        for (size_t k = c.fifo.size(); k < fifo.size(); k++) nonzero += fifo[k] != 0;
        EXPECT_EQ(nonzero, 0u) << "after the file only zeros are sent";
    }
}

// ---- the rendered sound -------------------------------------------------------------

TEST_F(Pcm86Run, Stereo16At44100ComesOutBitForBitAfterThePreFill) {
    // 3000 frames are 12000 bytes, so most of the first full FIFO is zeros, and the samples have
    // to come out unchanged across the moment the board starts.
    std::vector<int16_t> samples;
    dir.write("a.wav", WaveBytes().riff().fmt(1, 2, 44100, 16).data(stereo16_frames(3000, &samples)).bytes());
    LurvikRun r = run({"a.wav"}, "", 44100);
    ASSERT_EQ(r.status, 0) << r.err;
    SoundFile s = sound();
    ASSERT_EQ(s.rate, 44100);
    ASSERT_EQ(s.channels, 2);
    long at = find_after_silence(s.samples, samples);
    ASSERT_GE(at, 0) << "the file's samples are not in the output, in order";
    for (size_t k = size_t(at) + samples.size(); k < s.samples.size(); k++)
        ASSERT_EQ(s.samples[k], 0) << "after the data only the drained zeros: sample " << k;
}

TEST_F(Pcm86Run, MonoFilesComeOutOnBothChannels) {
    Bytes u8 = {0x00, 0x01, 0x7F, 0x80, 0x81, 0xFE, 0xFF, 0x40, 0xC0, 0x10};
    std::vector<int16_t> want8;
    for (int rep = 0; rep < 100; rep++)
        for (uint8_t b : u8) {
            // An 8-bit sample becomes the high byte of the output: 0x00 gives -32768, 0x80 gives
            // 0, 0xFF gives 32512. It is pushed twice, for left and right.
            want8.push_back(int16_t((b - 128) * 256));
            want8.push_back(int16_t((b - 128) * 256));
        }
    Bytes file8;
    for (int rep = 0; rep < 100; rep++) file8.insert(file8.end(), u8.begin(), u8.end());
    file8[0] = 0x90; // the first sample must not be silence
    // Follows the change to the file's first byte: 0x90 - 0x80 = 0x10, so both channels expect
    // 4096.
    want8[0] = want8[1] = 0x10 * 256;

    Bytes file16;
    std::vector<int16_t> want16;
    for (int i = 0; i < 1000; i++) {
        // Runs from -29999 to 30940, inside 16 bits, and steps from -48 to 13 without touching
        // zero, so no sample can be mistaken for silence.
        int16_t v = int16_t(i * 61 - 30000 + 1);
        file16.push_back(uint8_t(v & 0xFF));
        file16.push_back(uint8_t(uint16_t(v) >> 8));
        want16.push_back(v);
        want16.push_back(v);
    }
    const struct { const char* name; uint32_t rate; uint16_t bits; Bytes data; std::vector<int16_t> want; } cases[] = {
        {"8-bit mono at 22050 Hz", 22050, 8, file8, want8},
        {"16-bit mono at 44100 Hz", 44100, 16, file16, want16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("a.wav", WaveBytes().riff().fmt(1, 1, c.rate, c.bits).data(c.data).bytes());
        LurvikRun r = run({"a.wav"}, "", c.rate);
        ASSERT_EQ(r.status, 0) << r.err;
        SoundFile s = sound();
        ASSERT_EQ(s.rate, int(c.rate));
        EXPECT_GE(find_after_silence(s.samples, c.want), 0);
    }
}

TEST_F(Pcm86Run, AChunkAfterTheDataIsPlayedAsSamplesToo) {
    std::vector<int16_t> samples;
    // 16 bytes of body, which with the 8-byte chunk header make the 24 bytes taken from the end of
    // the file below.
    Bytes list_body = {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 4, 0, 0, 0, 'l', 'v', 'k', 0};
    Bytes file = WaveBytes().riff().fmt(1, 2, 44100, 16).data(stereo16_frames(500, &samples))
                     .chunk("LIST", list_body).bytes();
    // The trailing chunk's 24 bytes, read as little-endian 16-bit samples.
    Bytes tail(file.end() - 24, file.end());
    // The player reads on to the end of the file, so the chunk's header is heard too: 'L', 'I' is
    // 4C 49 and becomes the sample 0x494C. 24 bytes are six whole frames, which keeps left and
    // right in step.
    for (size_t k = 0; k < tail.size(); k += 2) samples.push_back(int16_t(tail[k] | tail[k + 1] << 8));
    dir.write("a.wav", file);
    LurvikRun r = run({"a.wav"}, "", 44100);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ESC_SAVE + playing("a.wav") + ended("a.wav", "played      "));
    EXPECT_GE(find_after_silence(sound().samples, samples), 0);
}

TEST_F(Pcm86Run, TheBundledDemoPlaysBitForBit) {
    std::string demo = std::string(LURVIK_SOURCE_DIR) + "/demo/demo.wav";
    SoundFile file = read_sound_file(demo);
    ASSERT_EQ(file.rate, 22050);
    ASSERT_EQ(file.channels, 2);
    // More than 132300 samples, that is three seconds of stereo at 22050 Hz, so the FIFO must be
    // refilled many times during play.
    ASSERT_GT(file.samples.size(), 22050u * 2 * 3) << "a few seconds of music";
    LurvikRun r = run({demo}, "", 22050);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_GE(find_after_silence(sound().samples, file.samples), 0);
}

// ---- keys, repeat and the status line --------------------------------------------------

TEST_F(Pcm86Run, SEndsTheFileWithTheSkippedLineAndTheNextFilePlays) {
    dir.write("a.wav", seconds_of_stereo16(1.0));
    dir.write("b.wav", seconds_of_stereo16(0.1));
    LurvikRun r = run({"a.wav", "b.wav"}, "0.4:S");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ESC_SAVE + playing("a.wav") + ended("a.wav", "skipped     ") + ESC_SAVE +
                         playing("b.wav") + ended("b.wav", "played      "));
    // a.wav was cut: far fewer bytes went to the FIFO than its 176400.
    // a.wav was cut: far fewer bytes went to the FIFO than its 176400; each
    // file's board was stopped right after its hook was removed.
    std::vector<event> t = trace();
    // 'writes' covers both files. b.wav alone accounts for its 17640 bytes and at least 32768
    // zeros, so a total under 176400 leaves a.wav well short of its full length.
    size_t writes = 0, stops = 0;
    for (size_t k = 0; k < t.size(); k++) {
        writes += is_fifo_write(t[k]);
        // Looks at the very next event of the unfiltered trace, so nothing at all may happen
        // between removing the hook and stopping the board.
        if (t[k].kind == "vec" && t[k].port == 9 && t[k].system) {
            ASSERT_LT(k + 1, t.size());
            stops += show(t[k + 1]) == "out a468 00";
        }
    }
    EXPECT_LT(writes, 176400u);
    EXPECT_EQ(stops, 2u);
}

// The missing file and the bad option would each have something to complain about if they were
// reached; an empty stderr shows that the argument loop ended at the stop.
TEST_F(Pcm86Run, StopEndsTheRunWithStatus0WithoutLookingAtLaterArguments) {
    dir.write("a.wav", seconds_of_stereo16(1.0));
    for (const char* keys : {"0.4:STOP", "0.4:ctrl-c"}) {
        SCOPED_TRACE(keys);
        LurvikRun r = run({"a.wav", "missing.wav", "/nonsense", "a.wav"}, keys);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, ESC_SAVE + playing("a.wav") + ended("a.wav", "stopped     "));
    }
}

TEST_F(Pcm86Run, ReleaseCodesAndOtherKeysChangeNothing) {
    dir.write("a.wav", seconds_of_stereo16(0.5));
    // A release code is the key's code with bit 7 set: 0xE0 is the release of STOP (0x60) and 0x9E
    // that of S (0x1E). A handler that ignored bit 7 would end the file here.
    LurvikRun r = run({"a.wav"}, "0.1:0xE0,0.15:0x9E,0.2:RETURN,0.25:D");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ESC_SAVE + playing("a.wav") + ended("a.wav", "played      "));
    size_t zeros_at_end = 0;
    // Any nonzero byte sets the count back to 0, so what remains is the length of the final run of
    // zeros.
    for (uint8_t b : fifo_bytes(trace())) zeros_at_end = b == 0 ? zeros_at_end + 1 : 0;
    EXPECT_GE(zeros_at_end, 32768u) << "the pass ended by its drain, not by a key";
}

TEST_F(Pcm86Run, RepeatPlaysPassAfterPassUntilAKey) {
    dir.write("a.wav", WaveBytes().riff().fmt(1, 2, 44100, 16).data(stereo16_frames(200)).bytes());
    dir.write("b.wav", WaveBytes().riff().fmt(1, 2, 44100, 16).data(stereo16_frames(200)).bytes());
    // /r applies to b.wav too, so the first case needs a second S to end it and let the run
    // finish. STOP ends the whole run, and b.wav is never opened for play.
    const struct { const char* keys; const char* word; bool b_plays; } cases[] = {
        {"0.2:S,0.35:S", "skipped     ", true},
        {"0.2:STOP", "stopped     ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        LurvikRun r = run({"/r", "a.wav", "b.wav"}, c.keys);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string a_end = ended("a.wav", c.word);
        size_t end_at = r.out.find(a_end);
        ASSERT_NE(end_at, std::string::npos) << r.out;
        // The cursor is saved once; every pass prints the playing text again.
        std::string a_part = r.out.substr(0, end_at), one = playing("a.wav");
        ASSERT_EQ(a_part.substr(0, 3), ESC_SAVE);
        size_t passes = 0;
        // Starts after the three bytes of the cursor save. Since the step is one whole playing
        // text, anything printed between two passes would fail the comparison.
        for (size_t k = 3; k < a_part.size(); k += one.size(), passes++)
            ASSERT_EQ(a_part.substr(k, one.size()), one) << "pass " << passes;
        EXPECT_GE(passes, 3u);

        // Every pass resets the FIFO and starts again from the first sample.
        std::vector<event> t = trace();
        size_t installs = 0, resets = 0;
        for (size_t k = 0; k < t.size(); k++) {
            // The hook goes in once per file and stays across its passes, hence 2 installs when
            // b.wav plays and 1 when it does not, however many passes there were.
            if (t[k].kind == "vec" && t[k].port == 9 && !t[k].system) installs++;
            // The reset write 0x08 marks the start of a pass; the later control writes of the same
            // pass carry other values.
            if (!(is(t[k], "out", 0xA468) && t[k].value == 0x08)) continue;
            resets++;
            std::vector<uint8_t> first;
            for (size_t j = k; j < t.size() && first.size() < 4; j++)
                if (is_fifo_write(t[j])) first.push_back(uint8_t(t[j].value));
            // Frame 0 is (1, -2), high bytes first. Leftovers of the previous pass, or a file not
            // rewound, would show up here.
            EXPECT_EQ(first, (std::vector<uint8_t>{0x00, 0x01, 0xFF, 0xFE})) << "pass " << resets;
        }
        std::string after = r.out.substr(end_at + a_end.size());
        if (c.b_plays) {
            EXPECT_EQ(after.substr(0, 3 + playing("b.wav").size()), ESC_SAVE + playing("b.wav"));
            EXPECT_EQ(after.substr(after.size() - ended("b.wav", "skipped     ").size()), ended("b.wav", "skipped     "));
            EXPECT_EQ(installs, 2u);
        } else {
            EXPECT_EQ(after, "");
            EXPECT_EQ(installs, 1u);
            // Compared just for STOP: in the other case the resets include b.wav's passes, while
            // 'passes' counts a.wav's alone.
            EXPECT_EQ(resets, passes);
        }
    }
}

TEST_F(Pcm86Run, AFileWithoutDataPrintsThePlayedLineAndTouchesNothing) {
    // A valid header with a LIST chunk but no data chunk. The closing line appears without the
    // cursor save or the playing text, because no pass ever starts.
    dir.write("a.wav", WaveBytes().riff().fmt(1, 2, 44100, 16).chunk("LIST", Bytes(6, 'x')).bytes());
    LurvikRun r = run({"a.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ended("a.wav", "played      "));
    for (const event& e : trace()) {
        EXPECT_FALSE(is_board(e)) << show(e);
        EXPECT_NE(e.kind, "vec") << show(e);
    }
}

} // namespace

// A board that never reports its FIFO full must not hold the player for ever:
// the pass gives up after the 16-bit drain count's worth of zeros.
TEST(Pcm86Player, BoardThatNeverFillsEndsThePass) {
    TempDir dir;
    std::string path = dir.write("a.wav", WaveBytes().riff().fmt(1, 2, 44100, 16).data(Bytes(400, 0x11)).bytes());
    settings_reset();
    // Boots the machine inside the test process and calls the player directly, which gives access
    // to the never-full switch that a separate run of the program would not have.
    ASSERT_EQ(machine_init(nullptr, nullptr), 0);
    std::string trace;
    machine_trace_to_string(&trace);
    machine_pcm86_never_full(true);
    // The call has to return by itself: no key is scheduled, and the full status that normally
    // starts the board never comes.
    EXPECT_EQ(play_pcm86(path.c_str()), 0);
    // Detaches the string before it is searched; it is a local, so tracing must not go on into it
    // after the test returns.
    machine_trace_to_string(nullptr);
    size_t data_writes = 0;
    for (size_t at = trace.find(" out a46c "); at != std::string::npos; at = trace.find(" out a46c ", at + 1))
        data_writes++;
    // The file's bytes, the byte of the read that meets the end of the file,
    // then the drain's 65535 zeros.
    EXPECT_EQ(data_writes, 400u + 1 + 0xFFFF);
    EXPECT_NE(trace.find(" out a468 00"), std::string::npos) << "the board is stopped";
}
