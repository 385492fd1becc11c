// LURVIK_OUT's parser: each form, its defaults, the formats of the table and
// their options, and the texts that do not parse, as values and error lines.
#include <gtest/gtest.h>
#include <string>
#include "host/out_spec.h"

namespace {

// Runs parse_out_spec over tables of texts and compares what it returns, the out_spec it fills and
// the error it writes. Accepted texts are checked field by field and must leave the error empty;
// refused ones must give an error that starts with the setting and its text, followed by the
// reason. Gain has a table of its own that mixes both outcomes, because its range and number
// syntax are checked right at their edges.
struct good_case {
    const char* text;
    out_kind kind;
    const char* prefix; // the format's row, null when no file
    // Compared with v.path when prefix is set and with v.device otherwise.
    const char* path;   // or the device's name
    bool folder;
    // Without rate= this is 48000 for a device and for opus, and 44100 for null and the other
    // formats.
    int rate;
    sample_type type;
    double max;   // seconds, 0: none
    // Stays at 100 on rows whose form has no buffer option.
    int buffer_ms;
};

// A comma may belong to a name: "device:Speakers, front,buffer=40" gives the name "Speakers,
// front" and a buffer of 40. The extension is matched without regard to case and falls back to wav
// when it names no format, as with song.aiff. A trailing slash makes a folder, and then the
// extension is not consulted: "wav:out.flac/" stays wav.
const good_case GOOD[] = {
    {"", OUT_DEVICE, nullptr, "", false, 48000, SAMPLE_16, 0, 100},
    {"device", OUT_DEVICE, nullptr, "", false, 48000, SAMPLE_16, 0, 100},
    {"device,buffer=250", OUT_DEVICE, nullptr, "", false, 48000, SAMPLE_16, 0, 250},
    {"device:Speakers, front,buffer=40", OUT_DEVICE, nullptr, "Speakers, front", false, 48000, SAMPLE_16, 0, 40},
    {"null", OUT_NULL, nullptr, "", false, 44100, SAMPLE_16, 0, 100},
    {"null,max=1.5", OUT_NULL, nullptr, "", false, 44100, SAMPLE_16, 1.5, 100},
    {"wav:out.wav", OUT_FILE, "wav", "out.wav", false, 44100, SAMPLE_16, 0, 100},
    {"wav:a,b.wav,max=5,rate=22050", OUT_FILE, "wav", "a,b.wav", false, 22050, SAMPLE_16, 5, 100},
    {"wav:x.wav,bits=24", OUT_FILE, "wav", "x.wav", false, 44100, SAMPLE_24, 0, 100},
    {"wav:x.wav,bits=32f", OUT_FILE, "wav", "x.wav", false, 44100, SAMPLE_32F, 0, 100},
    // wav: takes the format that the extension names...
    {"wav:song.FLAC,bits=24", OUT_FILE, "flac", "song.FLAC", false, 44100, SAMPLE_24, 0, 100},
    {"wav:song.ogg", OUT_FILE, "ogg", "song.ogg", false, 44100, SAMPLE_16, 0, 100},
    {"wav:song.opus", OUT_FILE, "opus", "song.opus", false, 48000, SAMPLE_16, 0, 100},
    {"wav:song.mp3,rate=22050", OUT_FILE, "mp3", "song.mp3", false, 22050, SAMPLE_16, 0, 100},
    {"wav:song.aiff", OUT_FILE, "wav", "song.aiff", false, 44100, SAMPLE_16, 0, 100},
    // ...the other prefixes name theirs whatever the name.
    {"flac:out.snd,rate=22050", OUT_FILE, "flac", "out.snd", false, 22050, SAMPLE_16, 0, 100},
    {"flac:x.wav", OUT_FILE, "flac", "x.wav", false, 44100, SAMPLE_16, 0, 100},
    {"ogg:x", OUT_FILE, "ogg", "x", false, 44100, SAMPLE_16, 0, 100},
    {"opus:x.opus", OUT_FILE, "opus", "x.opus", false, 48000, SAMPLE_16, 0, 100},
    {"opus:x.opus,rate=48000", OUT_FILE, "opus", "x.opus", false, 48000, SAMPLE_16, 0, 100},
    {"mp3:x.mp3,max=60", OUT_FILE, "mp3", "x.mp3", false, 44100, SAMPLE_16, 60, 100},
    // A folder: every input's file takes the format named.
    {"wav:out/", OUT_FILE, "wav", "out/", true, 44100, SAMPLE_16, 0, 100},
    {"wav:out.flac/", OUT_FILE, "wav", "out.flac/", true, 44100, SAMPLE_16, 0, 100},
    {"flac:out/,bits=24,rate=96000", OUT_FILE, "flac", "out/", true, 96000, SAMPLE_24, 0, 100},
    {"opus:d/", OUT_FILE, "opus", "d/", true, 48000, SAMPLE_16, 0, 100},
};

TEST(OutSpec, EachFormParsesToItsValue) {
    for (const good_case& c : GOOD) {
        out_spec v;
        std::string error;
        // Stops the test here, since the fields mean nothing after a refused parse.
        ASSERT_TRUE(parse_out_spec(c.text, v, error)) << c.text << ": " << error;
        EXPECT_EQ(error, "") << c.text;
        EXPECT_EQ(v.kind, c.kind) << c.text;
        if (c.prefix) {
            // Has to stop the test as well, because the next line reads through the pointer.
            ASSERT_NE(v.format, nullptr) << c.text;
            EXPECT_STREQ(v.format->prefix, c.prefix) << c.text;
            EXPECT_EQ(v.path, c.path) << c.text;
        } else {
            EXPECT_EQ(v.format, nullptr) << c.text;
            EXPECT_EQ(v.device, c.path) << c.text;
        }
        EXPECT_EQ(v.folder, c.folder) << c.text;
        EXPECT_EQ(v.rate, c.rate) << c.text;
        EXPECT_EQ(v.type, c.type) << c.text;
        // Seconds become ticks rounded to the nearest: the 0.5 is added before the cast cuts off
        // the fraction, so a max of 0 still gives 0, meaning no limit.
        EXPECT_EQ(v.max, machine_time(c.max * double(TICKS_PER_SECOND) + 0.5)) << c.text;
        EXPECT_EQ(v.buffer_ms, c.buffer_ms) << c.text;
    }
    // A null text, which is what getenv returns for an unset variable, means the device, just as
    // "" does.
    out_spec v;
    std::string error;
    EXPECT_TRUE(parse_out_spec(nullptr, v, error));
    EXPECT_EQ(v.kind, OUT_DEVICE);
}

// gain=DB on every form: its range's ends taken, a decimal with sign and
// fraction, and the ends' neighbours and what is no plain number refused.
TEST(OutSpec, GainTakesDecibelsFromMinus40ToPlus20) {
    // A decimal point needs digits on both sides, so ".5" and "5." are refused while "0.25" is
    // taken. Without gain= the value is 0. The db field is read only where ok is true.
    const struct {
        const char* text;
        bool ok;
        double db;
    } cases[] = {
        {"wav:x.wav,gain=-40", true, -40}, {"wav:x.wav,gain=20", true, 20}, {"wav:x.wav,gain=+20", true, 20},
        {"null,gain=6", true, 6}, {"device,gain=-3.5", true, -3.5}, {"device:Name,buffer=40,gain=0.25", true, 0.25},
        {"flac:d/,gain=-0", true, 0}, {"wav:x.wav", true, 0},
        {"wav:x.wav,gain=-40.5", false, 0}, {"wav:x.wav,gain=21", false, 0}, {"wav:x.wav,gain=20.001", false, 0},
        {"wav:x.wav,gain=x", false, 0}, {"wav:x.wav,gain=", false, 0}, {"wav:x.wav,gain=1e1", false, 0},
        {"wav:x.wav,gain=.5", false, 0}, {"wav:x.wav,gain=5.", false, 0}, {"wav:x.wav,gain=-", false, 0},
        {"wav:x.wav,gain=nan", false, 0}, {"wav:x.wav,gain=0x10", false, 0}, {"null,gain=1,gain=2", false, 0},
    };
    for (const auto& c : cases) {
        out_spec v;
        std::string error;
        EXPECT_EQ(parse_out_spec(c.text, v, error), c.ok) << c.text << ": " << error;
        if (c.ok) {
            // Exact comparison works because values such as -3.5 and 0.25 have exact binary forms,
            // and "-0" compares equal to 0.
            EXPECT_EQ(v.gain_db, c.db) << c.text;
            continue;
        }
        // The closing comma in the search matters: it picks out "gain=1,gain=2" but not
        // "gain=1e1", which is refused as a number.
        const char* why = std::string(c.text).find(",gain=1,") != std::string::npos
                              ? "gain is given twice"
                              : "gain must be a number of decibels from -40 to +20";
        // rfind from position 0 can match only at the start, so this tests a prefix and leaves the
        // rest of the message open.
        EXPECT_EQ(error.rfind(std::string("LURVIK_OUT=") + c.text + ": " + why, 0), 0u) << c.text << ": " << error;
    }
}

TEST(OutSpec, TextsThatDoNotParseSayWhyInOneLine) {
    // The why text need only begin the reason, so it may be cut short. Limits follow the format
    // finally chosen, not the prefix typed: "wav:x.flac,bits=32f" is refused by flac's rule, and
    // "wav:x.opus,rate=8000" by opus's, though 8000 is within the general range. Prefixes, unlike
    // extensions, are case-sensitive, so "WAV:" is refused.
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"wav:x.wav,,rate=48000", "an empty item in the option list"},
        {"null,", "an empty item"},
        {"null,rate=48000", "\"rate=48000\" is not an option here"},
        {"device,max=5", "\"max=5\" is not an option here"},
        {"device:", "no device name"},
        {"device:x,buffer=10", "buffer must be a number of milliseconds from 20 to 2000"},
        {"wav:x.wav,speed=2", "\"speed=2\" is not an option here"},
        {"wav:x.wav,max=0", "max must be a number of seconds above 0"},
        {"wav:x.wav,max=1e3", "max must be"},
        {"wav:x.wav,rate=7999", "the rate must be a number from 8000 to 384000"},
        {"wav:x.wav,rate=48000,rate=22050", "rate is given twice"},
        {"wav:x.wav,bits=8", "bits must be 16, 24 or 32f"},
        {"wav:x.wav,bits=24,bits=16", "bits is given twice"},
        {"flac:x.flac,bits=32f", "flac takes bits=16 or 24"},
        {"wav:x.flac,bits=32f", "flac takes bits=16 or 24"},
        {"ogg:x.ogg,bits=16", "ogg takes no bits="},
        {"mp3:x,bits=24", "mp3 takes no bits="},
        {"opus:x,bits=16", "opus takes no bits="},
        {"opus:x.opus,rate=44100", "opus takes only rate=48000"},
        {"wav:x.opus,rate=8000", "opus takes only rate=48000"},
        {"wav:,max=5", "no file name"},
        {"flac:", "no file name"},
        {"nul", "not a sound output"},
        {"WAV:x.wav", "not a sound output"},
        {"aiff:x.aiff", "not a sound output"},
    };
    for (const auto& c : cases) {
        out_spec v;
        std::string error;
        EXPECT_FALSE(parse_out_spec(c.text, v, error)) << c.text;
        EXPECT_EQ(error.rfind(std::string("LURVIK_OUT=") + c.text + ": " + c.why, 0), 0u) << c.text << ": " << error;
        // Not even a final newline is allowed in the error.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        // The forms, with every prefix of the table.
        EXPECT_NE(error.find("(use device[:NAME][,buffer=MS], null[,max=SECONDS] or FORMAT:PATH"), std::string::npos)
            << error;
        // Walks the table itself, so a format added there must also appear in the message.
        for (size_t i = 0; i < SOUND_FORMAT_COUNT; i++)
            EXPECT_NE(error.find(SOUND_FORMATS[i].prefix), std::string::npos) << error;
    }
}

} // namespace
