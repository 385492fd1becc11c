// The file sink over the formats' table: every format and sample type reads
// back as written (24-bit and float within a 16-bit step of the 16-bit
// render), tags where the format holds them, a WAV of any sample type whole
// after the process dies at once, a continued file keeping its type exactly,
// a WAV written on at its end rather than copied, a WAV that ends at its
// 4 GiB, files another process holds or links left alone, and writes in
// large blocks.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>
#include "host/audio_sink.h"
#include "host/run_exit.h"
#include "sound/convert.h"
#include "support/run_lurvik.h"
#include "support/wave_bytes.h"

namespace {

// 'frames' stereo frames of the mixer's kind: unrounded 16-bit units, a
// different tone on each side, from frame 'from' on.
std::vector<float> tone(size_t frames, size_t from = 0) {
    std::vector<float> out(2 * frames);
    for (size_t i = 0; i < frames; i++) {
        double t = double(from + i);
        out[2 * i] = float(12000.37 * std::sin(t * 0.0627));
        out[2 * i + 1] = float(-9000.61 * std::sin(t * 0.0211 + 1));
    }
    return out;
}

struct read_back {
    bool opened = false;
    SF_INFO info{};
    std::string title, software, comment;
    std::vector<double> samples; // 16-bit units: libsndfile's normalised doubles times 32768
};

read_back read_file(const std::string& path) {
    read_back r;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &r.info);
    if (!f) return r;
    r.opened = true;
    if (const char* t = sf_get_string(f, SF_STR_TITLE)) r.title = t;
    if (const char* t = sf_get_string(f, SF_STR_SOFTWARE)) r.software = t;
    if (const char* t = sf_get_string(f, SF_STR_COMMENT)) r.comment = t;
    std::vector<double> piece(2 * 4096);
    for (sf_count_t n; (n = sf_readf_double(f, piece.data(), 4096)) > 0;)
        for (sf_count_t i = 0; i < 2 * n; i++) r.samples.push_back(piece[size_t(i)] * 32768.0);
    sf_close(f);
    return r;
}

// The largest difference between the file's samples and the 16-bit render of 'in'.
double worst_against_16_bit(const std::vector<double>& got, const std::vector<float>& in) {
    std::vector<int16_t> ref(in.size());
    sound_to_int16(in.data(), in.size(), ref.data());
    double worst = 0;
    for (size_t i = 0; i < ref.size() && i < got.size(); i++) worst = std::max(worst, std::fabs(got[i] - ref[i]));
    return worst;
}

double rms(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x * x;
    return v.empty() ? 0 : std::sqrt(sum / double(v.size()));
}

std::string version_software() {
    LurvikRun r = run_lurvik({"--version"});
    return r.out.substr(0, r.out.find('\n'));
}

sink_file_options options(const sound_format& f, sample_type t, const std::string& title = "") {
    sink_file_options o;
    o.format = &f;
    o.type = t;
    o.title = title;
    return o;
}

int rate_of(const sound_format& f) { return f.only_rate ? f.only_rate : 44100; }

TEST(FileSink, EveryFormatAndSampleTypeReadsBackAsWritten) {
    TempDir dir;
    const std::string software = version_software();
    ASSERT_EQ(software.compare(0, 7, "lurvik "), 0) << software;
    const std::vector<float> in = tone(22050);
    for (size_t k = 0; k < SOUND_FORMAT_COUNT; k++) {
        const sound_format& f = SOUND_FORMATS[k];
        for (sample_type t : {SAMPLE_16, SAMPLE_24, SAMPLE_32F}) {
            if (!(f.sample_types & SAMPLE_BIT(t))) continue;
            SCOPED_TRACE(std::string(f.prefix) + " " + sample_type_word(t));
            std::string path = dir.path() + "/out-" + sample_type_word(t) + f.extension;
            audio_sink s;
            std::string error;
            int rate = rate_of(f);
            ASSERT_TRUE(sink_open_file(s, path, rate, options(f, t, "IN.WAV"), error)) << error;
            // In a pump's pieces, as the renderer hands them on.
            for (size_t at = 0; at < in.size() / 2; at += 220)
                sink_write(s, in.data() + 2 * at, std::min<size_t>(220, in.size() / 2 - at));
            EXPECT_FALSE(s.failed);
            sink_close(s);
            sink_forget_file();

            read_back r = read_file(path);
            ASSERT_TRUE(r.opened) << sf_strerror(nullptr);
            EXPECT_EQ(r.info.format, f.container | f.subtype[t]);
            EXPECT_EQ(r.info.samplerate, rate);
            EXPECT_EQ(r.info.channels, 2);
            EXPECT_EQ(r.title, f.tags ? "IN.WAV" : "");
            // libsndfile adds its own name to the software's; an MP3's ID3
            // tag has no software, and names it in its comment.
            std::string made_by = f.container == SF_FORMAT_MPEG ? r.comment : r.software;
            EXPECT_EQ(made_by.substr(0, software.size()), f.tags ? software : "") << made_by;
            if (!f.lossy) {
                ASSERT_EQ(r.samples.size(), in.size());
                EXPECT_LT(worst_against_16_bit(r.samples, in), 1.0);
                if (t == SAMPLE_16) {
                    EXPECT_EQ(worst_against_16_bit(r.samples, in), 0.0);
                }
            } else {
                // An encoder's delay and padding: the length and the level, not the samples.
                EXPECT_NEAR(double(r.samples.size()), double(in.size()), 2.0 * 4096);
                std::vector<double> ref(in.begin(), in.end());
                EXPECT_NEAR(rms(r.samples) / rms(ref), 1.0, 0.1);
            }
        }
    }
}

TEST(FileSink, AFileThatCannotBeWrittenSoIsNotMade) {
    TempDir dir;
    audio_sink s;
    std::string error;
    std::string flac = dir.path() + "/x.flac";
    EXPECT_FALSE(sink_open_file(s, flac, 44100, options(*sound_format_by_prefix("flac"), SAMPLE_32F), error));
    EXPECT_NE(error.find("32f"), std::string::npos) << error;
    EXPECT_EQ(s.kind, SINK_NULL);
    EXPECT_NE(access(flac.c_str(), F_OK), 0);
    // Nor is a file left behind that libsndfile would not begin (Opus at 44.1 kHz).
    std::string opus = dir.path() + "/x.opus";
    EXPECT_FALSE(sink_open_file(s, opus, 44100, options(*sound_format_by_prefix("opus"), SAMPLE_16), error));
    EXPECT_NE(error, "");
    EXPECT_NE(access(opus.c_str(), F_OK), 0);
    sink_forget_file();
}

// A child writes 'frames' and dies at once (sink_die_now, as a second signal
// does); the file it leaves.
void write_and_die(const std::string& path, sample_type t, const std::vector<float>& in) {
    pid_t pid = fork();
    if (pid == 0) {
        audio_sink s;
        std::string error;
        if (!sink_open_file(s, path, 44100, options(*sound_format_by_prefix("wav"), t), error)) _exit(1);
        for (size_t at = 0; at < in.size() / 2; at += 441)
            sink_write(s, in.data() + 2 * at, std::min<size_t>(441, in.size() / 2 - at));
        sink_die_now();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A WAV's fact chunk's frame count (a float WAV has one), -1 when there is none.
int64_t fact_frames(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    size_t at = head.find("fact");
    if (at == std::string::npos || at + 12 > head.size()) return -1;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(head.data() + at + 8);
    return int64_t(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
}

TEST(FileSink, AWavOfEverySampleTypeIsWholeWhenTheProcessDiesAtOnce) {
    // 1.3 s: headers brought up to date at 0.5 and 1 s, and a block still
    // gathered when the process dies.
    TempDir dir;
    const std::vector<float> in = tone(57330);
    for (sample_type t : {SAMPLE_16, SAMPLE_24, SAMPLE_32F}) {
        SCOPED_TRACE(sample_type_word(t));
        std::string path = dir.path() + "/died-" + sample_type_word(t) + ".wav";
        write_and_die(path, t, in);
        read_back r = read_file(path);
        ASSERT_TRUE(r.opened) << sf_strerror(nullptr);
        EXPECT_EQ(r.info.frames, sf_count_t(in.size() / 2));
        ASSERT_EQ(r.samples.size(), in.size());
        EXPECT_LT(worst_against_16_bit(r.samples, in), 1.0);
        if (t == SAMPLE_32F) {
            EXPECT_EQ(fact_frames(path), int64_t(in.size() / 2));
        }
    }
}

TEST(FileSink, AContinuedFileKeepsItsSampleTypeExactly) {
    TempDir dir;
    const std::vector<float> first = tone(30000), second = tone(20000, 30000);
    const struct {
        const char* prefix;
        sample_type type;
    } cases[] = {{"wav", SAMPLE_16}, {"wav", SAMPLE_24}, {"wav", SAMPLE_32F}, {"flac", SAMPLE_16}, {"flac", SAMPLE_24}};
    for (const auto& c : cases) {
        const sound_format& f = *sound_format_by_prefix(c.prefix);
        SCOPED_TRACE(std::string(c.prefix) + " " + sample_type_word(c.type));
        std::string path = dir.path() + "/cont-" + sample_type_word(c.type) + f.extension;
        std::string whole = dir.path() + "/whole-" + sample_type_word(c.type) + f.extension;
        audio_sink s;
        std::string error;
        ASSERT_TRUE(sink_open_file(s, path, 44100, options(f, c.type), error)) << error;
        sink_write(s, first.data(), first.size() / 2);
        sink_close(s);
        ASSERT_TRUE(sink_continue_file(s, path, 44100, options(f, c.type), error)) << error;
        sink_write(s, second.data(), second.size() / 2);
        sink_close(s);
        // The same sound in one go.
        ASSERT_TRUE(sink_open_file(s, whole, 44100, options(f, c.type), error)) << error;
        sink_write(s, first.data(), first.size() / 2);
        sink_write(s, second.data(), second.size() / 2);
        sink_close(s);
        sink_forget_file();
        read_back a = read_file(path), b = read_file(whole);
        ASSERT_TRUE(a.opened && b.opened);
        EXPECT_EQ(a.info.format, b.info.format);
        EXPECT_EQ(a.info.frames, sf_count_t(50000));
        EXPECT_TRUE(a.samples == b.samples);
    }
}

TEST(FileSink, AContinuedLossyFileIsEncodedOnAfterWhatItHeld) {
    // Decoded and encoded again: not the same samples, but all of the sound,
    // in the same format, with its tags.
    TempDir dir;
    const std::vector<float> first = tone(30000), second = tone(20000, 30000);
    for (const char* prefix : {"ogg", "opus", "mp3"}) {
        const sound_format& f = *sound_format_by_prefix(prefix);
        SCOPED_TRACE(prefix);
        std::string path = dir.path() + "/cont" + f.extension;
        audio_sink s;
        std::string error;
        int rate = rate_of(f);
        ASSERT_TRUE(sink_open_file(s, path, rate, options(f, SAMPLE_16, "A.WAV"), error)) << error;
        sink_write(s, first.data(), first.size() / 2);
        sink_close(s);
        ASSERT_TRUE(sink_continue_file(s, path, rate, options(f, SAMPLE_16, "A.WAV"), error)) << error;
        sink_write(s, second.data(), second.size() / 2);
        sink_close(s);
        sink_forget_file();
        read_back r = read_file(path);
        ASSERT_TRUE(r.opened);
        EXPECT_EQ(r.info.format, f.container | f.subtype[0]);
        EXPECT_EQ(r.title, "A.WAV");
        EXPECT_NEAR(double(r.samples.size() / 2), 50000.0, 2.0 * 4096);
    }
}

// write(2) calls made by this process so far (Linux's per-process I/O counts).
long write_calls() { return long(process_io("syscw")); }

TEST(FileSink, ARenderIsWrittenInLargeBlocks) {
    // A minute of sound in a pump's pieces (5 ms): libsndfile's writes of a
    // piece each are gathered into blocks of 64 KiB; the header's update every
    // half second adds two writes each.
    if (write_calls() < 0) GTEST_SKIP() << "no /proc/self/io";
    TempDir dir;
    const std::vector<float> piece = tone(220);
    for (const char* prefix : {"wav", "flac"}) {
        SCOPED_TRACE(prefix);
        const sound_format& f = *sound_format_by_prefix(prefix);
        audio_sink s;
        std::string error;
        std::string path = dir.path() + "/minute" + f.extension;
        long before = write_calls();
        ASSERT_TRUE(sink_open_file(s, path, 44100, options(f, SAMPLE_16), error)) << error;
        for (int i = 0; i < 60 * 200; i++) sink_write(s, piece.data(), 220);
        sink_close(s);
        long calls = write_calls() - before;
        sink_forget_file();
        EXPECT_LE(calls, 1500);
        read_back r = read_file(path);
        EXPECT_EQ(r.info.frames, sf_count_t(60 * 200 * 220));
        std::printf("%s: %ld write calls for a minute\n", prefix, calls);
    }
}

// Bytes this process has written so far (Linux's per-process I/O counts).
long bytes_written() { return long(process_io("wchar")); }

TEST(FileSink, GoingOnInAWavWritesWhatIsAddedOnly) {
    // Ten seconds, then a tenth more: the file is written on where it ends
    // (the same file, not a copy put in its place), and the bytes written are
    // the tenth's and a header's, not the ten seconds' again.
    if (bytes_written() < 0) GTEST_SKIP() << "no /proc/self/io";
    TempDir dir;
    const std::vector<float> first = tone(441000), second = tone(4410, 441000);
    for (sample_type t : {SAMPLE_16, SAMPLE_32F}) {
        SCOPED_TRACE(sample_type_word(t));
        const sound_format& f = *sound_format_by_prefix("wav");
        std::string sub = dir.mkdir(sample_type_word(t)), path = sub + "/on.wav";
        audio_sink s;
        std::string error;
        ASSERT_TRUE(sink_open_file(s, path, 44100, options(f, t), error)) << error;
        sink_write(s, first.data(), first.size() / 2);
        sink_close(s);
        struct stat before, after;
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        long written = bytes_written();
        ASSERT_TRUE(sink_continue_file(s, path, 44100, options(f, t), error)) << error;
        sink_write(s, second.data(), second.size() / 2);
        sink_close(s);
        written = bytes_written() - written;
        sink_forget_file();
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_LT(written, long(4410 * 8 + 4096));
        EXPECT_EQ(names_in(sub), std::set<std::string>{"on.wav"});
        read_back r = read_file(path);
        EXPECT_EQ(r.info.frames, sf_count_t(441000 + 4410));
        std::vector<float> both(first);
        both.insert(both.end(), second.begin(), second.end());
        ASSERT_EQ(r.samples.size(), both.size());
        EXPECT_LT(worst_against_16_bit(r.samples, both), 1.0);
    }
}

// The sink a child writes into, finished on its way out as the renderer's is.
audio_sink* finishing = nullptr;

TEST(FileSink, AWavEndsAtTheMostItsSizesSayWithStatus3) {
    // The RIFF size's most made small (50000 frames of 16 bits after a plain
    // header, fewer after a float one's): 60000 frames written, begun anew or
    // written on after 30000, end the run with status 3 and one line; the
    // file holds every frame that fits, its sizes true, none wrapped round.
    TempDir dir;
    const std::vector<float> in = tone(60000);
    const uint64_t riff_max = 36 + 50000 * 4;
    const struct {
        sample_type type;
        bool continued;
    } cases[] = {{SAMPLE_16, false}, {SAMPLE_16, true}, {SAMPLE_32F, false}, {SAMPLE_32F, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(sample_type_word(c.type)) + (c.continued ? " continued" : ""));
        const sound_format& f = *sound_format_by_prefix("wav");
        std::string path = dir.path() + "/full-" + sample_type_word(c.type) + (c.continued ? "-on" : "") + ".wav";
        EXPECT_EXIT(
            {
                sink_riff_max = riff_max;
                static audio_sink s;
                finishing = &s;
                exit_add_output({nullptr, [](bool) { sink_close(*finishing); }, nullptr});
                std::string error;
                if (!sink_open_file(s, path, 44100, options(f, c.type), error)) _exit(1);
                size_t at = 0;
                if (c.continued) {
                    sink_write(s, in.data(), 30000);
                    sink_close(s);
                    if (!sink_continue_file(s, path, 44100, options(f, c.type), error)) _exit(1);
                    at = 30000;
                }
                for (; at < in.size() / 2; at += 441) sink_write(s, in.data() + 2 * at, 441);
                _exit(0);
            },
            ::testing::ExitedWithCode(3), "^lurvik: " + path + ": a WAV file holds 4 GiB at most: the sound ends there \\(a FLAC file holds more\\)\n$");
        read_back r = read_file(path);
        ASSERT_TRUE(r.opened);
        std::ifstream file(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
        uint32_t riff = b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24;
        EXPECT_EQ(riff, bytes.size() - 8);
        EXPECT_LE(riff, riff_max);
        size_t data_at = bytes.find("data") + 8;
        int frame = c.type == SAMPLE_16 ? 4 : 8;
        EXPECT_EQ(uint64_t(r.info.frames), (riff_max - (data_at - 8)) / uint64_t(frame));
        EXPECT_EQ(uint64_t(r.info.frames) * uint64_t(frame), bytes.size() - data_at);
        EXPECT_LT(worst_against_16_bit(r.samples, in), 1.0);
    }
}

TEST(FileSink, ADieNowRepairNeverWrapsAWavsSizes) {
    // A file longer than the sizes can say (the most made small): the repair
    // counts the frames that fit, not the length modulo 2^32.
    TempDir dir;
    const std::vector<float> in = tone(20000);
    std::string path = dir.path() + "/long.wav";
    pid_t pid = fork();
    if (pid == 0) {
        audio_sink s;
        std::string error;
        if (!sink_open_file(s, path, 44100, options(*sound_format_by_prefix("wav"), SAMPLE_16), error)) _exit(1);
        sink_write(s, in.data(), 20000);
        sink_riff_max = 36 + 10000 * 4; // as a file of more than 4 GiB would be
        sink_die_now();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    read_back r = read_file(path);
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.info.frames, 10000);
}

TEST(FileSink, AFileAnotherProcessHoldsOrALinkIsLeftAlone) {
    // A file locked by another writer (flock, as every output here is while
    // it is written) is neither replaced nor touched, begun or continued; a
    // symbolic link in a folder is not written through; a name the user
    // gives may be a link; nothing is left beside the names.
    TempDir dir;
    const sound_format& wav = *sound_format_by_prefix("wav");
    const std::vector<float> in = tone(4410);
    audio_sink s;
    std::string error;
    std::string held = dir.path() + "/held.wav";
    ASSERT_TRUE(sink_open_file(s, held, 44100, options(wav, SAMPLE_16), error)) << error;
    sink_write(s, in.data(), 4410);
    sink_close(s);
    const Bytes before = read_host_file(held);
    int other = open(held.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    EXPECT_FALSE(sink_open_file(s, held, 44100, options(wav, SAMPLE_16), error));
    EXPECT_EQ(error, "another process is writing it");
    EXPECT_FALSE(sink_continue_file(s, held, 44100, options(wav, SAMPLE_16), error));
    EXPECT_EQ(error, "another process is writing it");
    close(other);
    EXPECT_EQ(read_host_file(held), before);

    std::string link = dir.path() + "/link.wav", target = dir.path() + "/nowhere.wav";
    ASSERT_EQ(symlink("nowhere.wav", link.c_str()), 0);
    sink_file_options in_folder = options(wav, SAMPLE_16);
    in_folder.in_folder = true;
    EXPECT_FALSE(sink_open_file(s, link, 44100, in_folder, error));
    EXPECT_EQ(error, "a symbolic link is there: not written through");
    EXPECT_NE(access(target.c_str(), F_OK), 0);
    ASSERT_TRUE(sink_open_file(s, link, 44100, options(wav, SAMPLE_16), error)) << error;
    sink_write(s, in.data(), 4410);
    sink_close(s);
    EXPECT_EQ(read_file(target).info.frames, 4410);
    sink_forget_file();
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"held.wav", "link.wav", "nowhere.wav"}));
}

TEST(FileSink, AFileIsNamedOnlyWithItsHeaderAndContinuedUnderAnyName) {
    // Right after it is opened, before a frame, the name holds a file that
    // libsndfile opens (a lossy format's header comes with its first frames);
    // a file continued (a copy but for a WAV) whose name takes 250 of the 255
    // bytes a name may have leaves nothing beside it.
    TempDir dir;
    const std::vector<float> in = tone(4410);
    for (const char* prefix : {"wav", "flac", "ogg", "mp3"}) {
        SCOPED_TRACE(prefix);
        const sound_format& f = *sound_format_by_prefix(prefix);
        std::string sub = dir.mkdir(prefix);
        std::string name = std::string(250 - std::strlen(f.extension), 'n') + f.extension;
        std::string path = sub + "/" + name;
        audio_sink s;
        std::string error;
        ASSERT_TRUE(sink_open_file(s, path, 44100, options(f, SAMPLE_16), error)) << error;
        if (!f.lossy) {
            EXPECT_TRUE(read_file(path).opened);
        }
        sink_write(s, in.data(), 4410);
        sink_close(s);
        ASSERT_TRUE(sink_continue_file(s, path, 44100, options(f, SAMPLE_16), error)) << error;
        sink_write(s, in.data(), 4410);
        sink_close(s);
        sink_forget_file();
        if (!f.lossy) {
            EXPECT_EQ(read_file(path).info.frames, 8820);
        }
        EXPECT_TRUE(read_file(path).opened);
        EXPECT_EQ(names_in(sub), std::set<std::string>{name});
    }
}

} // namespace
