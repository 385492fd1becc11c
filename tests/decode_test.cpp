// Sound files that the program cannot play as they are: read through the DOS
// layer as the 16-bit PCM WAVE file of their samples, seeking where the
// program seeks, played like that file; plain PCM RIFF files, undecodable
// files, /i and LURVIK_DECODE=off read as they are.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "host/decoded_file.h"
#include "host/info_mode.h"
#include "host/run_exit.h"
#include "platform/dosfile.h"
#include "platform/signals.h"
#include "support/pty_run.h"
#include "support/run_lurvik.h"
#include "support/sound_file.h"
#include "support/wave_bytes.h"

namespace {

constexpr int FLAC16 = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
constexpr int VORBIS = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
constexpr int OPUS = SF_FORMAT_OGG | SF_FORMAT_OPUS;
constexpr int MP3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;

// 'frames' of a different tone on each channel with a little noise, so that
// a channel dropped, swapped or shifted by a frame shows.
std::vector<int16_t> test_samples(int frames, int channels) {
    std::vector<int16_t> s;
    uint32_t noise = 12345;
    for (int i = 0; i < frames; i++) {
        for (int c = 0; c < channels; c++) {
            noise = noise * 1103515245u + 12345u;
            double tone = 9000 * std::sin(2 * M_PI * (220.0 * (c + 1)) * i / 44100.0);
            s.push_back(int16_t(std::lround(tone) + int((noise >> 16) & 0xFF) - 128));
        }
    }
    return s;
}

// The WAVE file that a file of 'samples' is shown as: its first two channels.
Bytes wave_of(int rate, int channels, const std::vector<int16_t>& samples) {
    int kept = channels < 2 ? channels : 2;
    Bytes data;
    for (size_t i = 0; i < samples.size(); i += size_t(channels)) {
        for (int c = 0; c < kept; c++) {
            data.push_back(uint8_t(samples[i + size_t(c)]));
            data.push_back(uint8_t(uint16_t(samples[i + size_t(c)]) >> 8));
        }
    }
    return WaveBytes().riff().fmt(1, uint16_t(kept), uint32_t(rate), 16).data(data).bytes();
}

std::string make_sound(const TempDir& dir, const std::string& name, int format, int rate, int channels,
                       const std::vector<int16_t>& samples) {
    std::string path = dir.path() + "/" + name;
    std::string error;
    EXPECT_TRUE(write_sound_file(path, format, rate, channels, samples, &error)) << name << ": " << error;
    return path;
}

// Every byte a stream gives from where it stands, up to 'limit' bytes.
Bytes read_rest(dos_file* f, size_t limit = size_t(1) << 26) {
    Bytes out;
    for (int c; out.size() < limit && (c = dos_getc(f)) >= 0;) out.push_back(uint8_t(c));
    return out;
}

Bytes read_through_dos(const std::string& path, size_t buffer_size = 0) {
    dos_file* f = dos_fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr) << path;
    if (!f) return {};
    std::vector<char> buffer(buffer_size);
    if (buffer_size) {
        EXPECT_EQ(dos_setvbuf(f, buffer.data(), buffer_size), 0);
    }
    Bytes out = read_rest(f);
    EXPECT_TRUE(dos_feof(f)) << path;
    EXPECT_FALSE(dos_ferror(f)) << path;
    EXPECT_EQ(dos_fclose(f), 0);
    return out;
}

uint32_t le32_at(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// A FLAC file whose STREAMINFO gives no length (total samples 0), as an
// encoder writing to a pipe leaves it.
Bytes without_length(Bytes flac) {
    EXPECT_EQ(std::memcmp(flac.data(), "fLaC", 4), 0);
    // STREAMINFO's body starts at 8; its total sample count is the low 36
    // bits of the eight bytes from body offset 10.
    flac[21] &= 0xF0;
    for (size_t i = 22; i < 26; i++) flac[i] = 0;
    return flac;
}

void put_be32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}

// The WAVE family with a LIST chunk whose sub-chunk's size (0xFFFFFFF8)
// wraps libsndfile 1.2.0's count: its open goes round without end. 'id' is
// RIFX (big-endian sizes) or RF64 (little-endian, a ds64 chunk first).
Bytes list_that_wraps(const char* id) {
    bool big = std::strcmp(id, "RIFX") == 0;
    auto size = [&](Bytes& b, uint32_t v) {
        if (big) put_be32(b, v);
        else for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
    };
    Bytes body;
    auto text = [&](const char* t) { body.insert(body.end(), t, t + 4); };
    text("WAVE");
    if (!big) {
        text("ds64");
        size(body, 28);
        for (uint32_t v : {200u, 0u, 8u, 0u, 4u, 0u, 0u}) size(body, v);
    }
    text("LIST");
    size(body, 100);
    text("INFO");
    text("xxxx");
    size(body, 0xFFFFFFF8);
    for (int i = 0; i < 64; i++) body.push_back(uint8_t('a' + i % 16));
    text("data");
    size(body, big ? 8 : 0xFFFFFFFF);
    body.insert(body.end(), 8, 0);
    Bytes file(id, id + 4);
    size(file, big ? uint32_t(body.size()) : 0xFFFFFFFF);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

struct DecodedFile : ::testing::Test {
    void TearDown() override { dos_set_decoding(true); }
};

} // namespace

// Mono stays one channel, stereo two, and a third channel is dropped; the
// bytes are exactly the canonical WAVE file's, whatever the buffer (a 3-byte
// one splits frames and the header), and the end is where its size says.
TEST_F(DecodedFile, LosslessFileReadsAsTheWaveOfItsSamples) {
    TempDir dir;
    struct Case {
        const char* name;
        int format, rate, channels;
    } cases[] = {
        {"mono.flac", FLAC16, 22050, 1},
        {"stereo.flac", FLAC16, 44100, 2},
        {"three.flac", FLAC16, 48000, 3},
        {"stereo.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 11025, 2},
        {"mono.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 8000, 1},
    };
    for (const Case& c : cases) {
        std::vector<int16_t> samples = test_samples(10007, c.channels);
        std::string path = make_sound(dir, c.name, c.format, c.rate, c.channels, samples);
        Bytes expected = wave_of(c.rate, c.channels, samples);
        for (size_t buffer : {size_t(0), size_t(3), size_t(0x2000)}) {
            Bytes got = read_through_dos(path, buffer);
            ASSERT_EQ(got.size(), expected.size()) << c.name << ", buffer " << buffer;
            EXPECT_TRUE(got == expected) << c.name << ", buffer " << buffer;
        }
        dos_file* f = dos_fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(dos_fseek(f, 0, SEEK_END), 0);
        EXPECT_EQ(dos_ftell(f), int64_t(expected.size())) << c.name;
        dos_fclose(f);
    }
}

// Seeks anywhere (in the header, inside a frame, back, past the end) give the
// bytes that a read from the start gives there; a lossy file's too, so that a
// repeat plays the same sound again.
TEST_F(DecodedFile, SeeksLandOnTheSameBytes) {
    TempDir dir;
    std::vector<int16_t> samples = test_samples(30011, 2);
    for (std::string path : {make_sound(dir, "s.flac", FLAC16, 44100, 2, samples),
                             make_sound(dir, "s.ogg", VORBIS, 44100, 2, samples),
                             make_sound(dir, "s.opus", OPUS, 48000, 2, samples),
                             make_sound(dir, "s.mp3", MP3, 44100, 2, samples)}) {
        Bytes whole = read_through_dos(path);
        ASSERT_GT(whole.size(), 44u + 4 * 30000) << path;
        ASSERT_EQ(le32_at(whole, 40), whole.size() - 44) << path;
        dos_file* f = dos_fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        static char buffer[0x2000];
        ASSERT_EQ(dos_setvbuf(f, buffer, sizeof buffer), 0);
        const int64_t n = int64_t(whole.size());
        const int64_t positions[] = {n - 3, 44, 7, n / 2 + 1, 44 + 4 * 4096 - 1, 0, n - 44, 3, 44 + 4 * 17,
                                     n / 3, n / 2 - 1, 1000, 44 + 4 * 4096 + 2, n - 1};
        for (int64_t at : positions) {
            ASSERT_EQ(dos_fseek(f, at, SEEK_SET), 0);
            Bytes got;
            for (int i = 0; i < 20000; i++) {
                int c = dos_getc(f);
                if (c < 0) break;
                got.push_back(uint8_t(c));
            }
            size_t want = size_t(std::min<int64_t>(20000, n - at));
            ASSERT_EQ(got.size(), want) << path << " at " << at;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + at)) << path << " at " << at;
        }
        ASSERT_EQ(dos_fseek(f, n + 100, SEEK_SET), 0);
        EXPECT_EQ(dos_getc(f), -1);
        EXPECT_TRUE(dos_feof(f));
        dos_fpos mark{44 + 4 * 1000};
        ASSERT_EQ(dos_fsetpos(f, &mark), 0);
        EXPECT_EQ(dos_getc(f), whole[44 + 4 * 1000]);
        dos_fclose(f);
    }
}

// A lossy file is its samples, near enough: the same rate, channels and
// length, and each channel still its own tone.
TEST_F(DecodedFile, LossyFileReadsAsItsSamples) {
    TempDir dir;
    struct Case {
        const char* name;
        int format, rate;
    } cases[] = {{"s.ogg", VORBIS, 44100}, {"s.opus", OPUS, 48000}, {"s.mp3", MP3, 44100}};
    for (const Case& c : cases) {
        std::vector<int16_t> samples = test_samples(22050, 2);
        Bytes got = read_through_dos(make_sound(dir, c.name, c.format, c.rate, 2, samples));
        Bytes head = wave_of(c.rate, 2, samples);
        ASSERT_EQ(got.size(), head.size()) << c.name;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + 44, head.begin())) << c.name;
        double error = 0, power = 0;
        for (size_t i = 0; i < samples.size(); i++) {
            int16_t v = int16_t(got[44 + 2 * i] | got[45 + 2 * i] << 8);
            error += std::pow(double(v) - samples[i], 2);
            power += std::pow(double(samples[i]), 2);
        }
        EXPECT_LT(error, power / 100) << c.name << ": less than 1% of the signal's power lost";
    }
}

// What is decoded: whatever the program would not play as it is and
// libsndfile reads (a WAVE file of another sample size or format tag, a RIFX
// file, FLAC), read exactly as the WAVE file of its samples; a plain PCM RIFF
// file of 8 or 16 bits (even of three channels, which the program reads its
// own way), a file libsndfile cannot decode, and every file with decoding
// off read as they are.
TEST_F(DecodedFile, WhatIsDecoded) {
    TempDir dir;
    std::vector<int16_t> samples = test_samples(3000, 2);
    auto sound = [&](const char* name, int format) { return make_sound(dir, name, format, 44100, 2, samples); };
    std::string flac = sound("s.flac", FLAC16);
    Bytes flac_bytes = read_host_file(flac);
    Bytes broken_head = flac_bytes;
    std::memcpy(broken_head.data(), "fLaX", 4);
    Bytes riff_flac = flac_bytes;
    std::memcpy(riff_flac.data(), "RIFF", 4);
    // A RIFX file whose LIST chunk would send libsndfile round without end:
    // the decoder is never shown that chunk.
    Bytes rifx = read_host_file(sound("rifx.wav", SF_FORMAT_WAV | SF_ENDIAN_BIG | SF_FORMAT_PCM_16));
    ASSERT_EQ(std::memcmp(rifx.data(), "RIFX", 4), 0);
    Bytes rifx_list(rifx.begin(), rifx.begin() + 12);
    auto text = [&](const char* t) { rifx_list.insert(rifx_list.end(), t, t + 4); };
    text("LIST");
    put_be32(rifx_list, 76);
    text("INFO");
    text("xxxx");
    put_be32(rifx_list, 0xFFFFFFF8);
    for (int i = 0; i < 64; i++) rifx_list.push_back(uint8_t('a' + i % 16));
    rifx_list.insert(rifx_list.end(), rifx.begin() + 12, rifx.end());
    std::string rifx_path = dir.path() + "/rifx.wav", list_path = dir.write("list.wav", rifx_list);
    struct Case {
        const char* what;
        std::string path;
        bool decoding;
        bool decoded;
    } cases[] = {
        {"16-bit PCM", sound("s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16), true, false},
        {"8-bit PCM", sound("u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8), true, false},
        {"16-bit PCM, 3 channels", make_sound(dir, "c3.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 3,
                                               test_samples(1000, 3)), true, false},
        {"24-bit PCM", sound("s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24), true, true},
        {"float", sound("f.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT), true, true},
        {"WAVE_FORMAT_EXTENSIBLE", sound("x.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16), true, true},
        {"RIFX", rifx_path, true, true},
        {"RIFX with a LIST that wraps", list_path, true, true},
        {"FLAC", flac, true, true},
        {"RIFF then FLAC", dir.write("riff.flac", riff_flac), true, false},
        {"RIFF alone", dir.write("riff.wav", std::string_view("RIFF")), true, false},
        {"text", dir.write("t.txt", std::string_view("not a sound file at all\n")), true, false},
        {"empty", dir.write("e.flac", Bytes{}), true, false},
        {"damaged FLAC head", dir.write("h.flac", broken_head), true, false},
        {"FLAC, decoding off", flac, false, false},
        {"24-bit PCM, decoding off", dir.path() + "/s24.wav", false, false},
        {"RIFX, decoding off", dir.path() + "/rifx.wav", false, false},
    };
    for (const Case& c : cases) {
        dos_set_decoding(c.decoding);
        Bytes got = read_through_dos(c.path);
        if (c.decoded) {
            // The samples as libsndfile reads them (24 bits and float, written
            // from floats, are not exactly the 16-bit samples).
            SoundFile twin = read_sound_file(c.path == list_path ? rifx_path : c.path);
            EXPECT_TRUE(got == wave_of(44100, 2, twin.samples)) << c.what;
            EXPECT_EQ(twin.samples.size(), samples.size()) << c.what;
        }
        else EXPECT_TRUE(got == read_host_file(c.path)) << c.what;
        dos_file* f = dos_fopen(c.path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->decoded != nullptr, c.decoded) << c.what;
        dos_fclose(f);
    }
}

// A FLAC file cut short, or with frames overwritten, reads to the size its
// header gave without fault: the frames up to the damage are the samples,
// the frames the decoder cannot give are silence.
TEST_F(DecodedFile, DamagedFlacReadsAsFarAsItGoes) {
    TempDir dir;
    const int frames = 40000;
    std::vector<int16_t> samples = test_samples(frames, 2);
    Bytes expected = wave_of(44100, 2, samples);
    Bytes flac = read_host_file(make_sound(dir, "s.flac", FLAC16, 44100, 2, samples));
    ASSERT_GT(flac.size(), 2000u);
    Bytes cut(flac.begin(), flac.begin() + long(flac.size() / 2));
    Bytes overwritten = flac;
    for (size_t i = flac.size() / 3; i < flac.size() / 3 + 600; i++) overwritten[i] = uint8_t(i * 37);
    Bytes tail_lost = flac;
    std::fill(tail_lost.begin() + long(flac.size() / 2), tail_lost.end(), 0);
    for (auto [name, bytes] : {std::pair{"cut.flac", cut}, {"overwritten.flac", overwritten}, {"zeros.flac", tail_lost}}) {
        std::string path = dir.write(name, bytes);
        Bytes got = read_through_dos(path);
        ASSERT_EQ(got.size(), expected.size()) << name;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + 44, expected.begin())) << name;
        size_t same = 44;
        while (same < got.size() && got[same] == expected[same]) same++;
        EXPECT_GT(same, expected.size() / 4) << name << ": the frames before the damage";
        if (bytes == cut) {
            EXPECT_TRUE(std::all_of(got.begin() + long(expected.size() * 3 / 4), got.end(),
                                    [](uint8_t b) { return b == 0; }))
                << name << ": silence after the end";
        }
    }
}

// A header that claims more frames than 32-bit RIFF sizes can hold (FLAC's
// STREAMINFO count is 36 bits) is cut to whole frames that fit; past the
// frames the decoder has, the file reads as silence up to that size.
TEST_F(DecodedFile, ClaimedLengthIsCappedToThirtyTwoBits) {
    TempDir dir;
    std::vector<int16_t> samples = test_samples(5000, 2);
    Bytes flac = read_host_file(make_sound(dir, "s.flac", FLAC16, 44100, 2, samples));
    ASSERT_GT(flac.size(), 26u);
    ASSERT_EQ(std::memcmp(flac.data(), "fLaC", 4), 0);
    // STREAMINFO's body starts at 8; its total sample count is the low 36
    // bits of the eight bytes from body offset 10.
    flac[21] |= 0x0F;
    for (size_t i = 22; i < 26; i++) flac[i] = 0xFF;
    std::string path = dir.write("long.flac", flac);
    dos_file* f = dos_fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->decoded, nullptr);
    const int64_t size = 44 + (int64_t(0xFFFFFFFF) - 36) / 4 * 4;
    ASSERT_EQ(dos_fseek(f, 0, SEEK_END), 0);
    EXPECT_EQ(dos_ftell(f), size);
    ASSERT_EQ(dos_fseek(f, 0, SEEK_SET), 0);
    Bytes head = read_rest(f, 44 + 4 * 5000);
    Bytes expected = wave_of(44100, 2, samples);
    EXPECT_EQ(le32_at(head, 4), uint32_t(size - 8));
    EXPECT_EQ(le32_at(head, 40), uint32_t(size - 44));
    EXPECT_TRUE(std::equal(head.begin() + 44, head.end(), expected.begin() + 44)) << "the frames it has";
    ASSERT_EQ(dos_fseek(f, size - 6, SEEK_SET), 0);
    EXPECT_TRUE(read_rest(f) == Bytes(6, 0)) << "silence to the end";
    EXPECT_TRUE(dos_feof(f));
    dos_fclose(f);
}

// A FLAC whose header gives no length reads for its real length, counted
// by decoding: whole, and cut short as a killed encoder leaves it (the last
// frame cut: the frames before it).
TEST_F(DecodedFile, UnknownLengthIsCountedByDecoding) {
    TempDir dir;
    const int frames = 30011;
    std::vector<int16_t> samples = test_samples(frames, 2);
    Bytes expected = wave_of(44100, 2, samples);
    Bytes flac = without_length(read_host_file(make_sound(dir, "s.flac", FLAC16, 44100, 2, samples)));
    Bytes cut(flac.begin(), flac.begin() + long(flac.size() / 2));
    Bytes got = read_through_dos(dir.write("whole.flac", flac));
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);

    got = read_through_dos(dir.write("cut.flac", cut));
    ASSERT_GT(got.size(), 44u + 4 * frames / 4);
    ASSERT_LT(got.size(), 44u + 4 * frames * 3 / 4);
    EXPECT_EQ(got.size() % 4, 0u);
    EXPECT_EQ(le32_at(got, 4), got.size() - 8);
    EXPECT_EQ(le32_at(got, 40), got.size() - 44);
    EXPECT_TRUE(std::equal(got.begin() + 44, got.end(), expected.begin() + 44)) << "every frame counted is a frame";
}

// A signal waiting to end the run is taken at the decoder's first I/O call,
// so that an open or a counting pass never holds it back (a trace is such an
// output to finish). In a child: it ends inside decoded_open, of SIGTERM,
// or with 130 for SIGINT (before the program has a handler of its own).
TEST_F(DecodedFile, WaitingSignalIsTakenWhileDecoding) {
    TempDir dir;
    std::string path = make_sound(dir, "s.flac", FLAC16, 44100, 1, test_samples(3000, 1));
    for (int sig : {SIGTERM, SIGINT}) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            exit_install_signals();
            dos_signal_init();
            exit_add_output({[] { return true; }, [](bool) {}, nullptr});
            raise(sig); // deferred: an output is open
            if (!exit_signal) _exit(2);
            int fd = open(path.c_str(), O_RDONLY);
            decoded_file* d = decoded_open(fd);
            _exit(d ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (sig == SIGINT) {
            ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
            EXPECT_EQ(WEXITSTATUS(status), 130);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
            EXPECT_EQ(WTERMSIG(status), SIGTERM);
        }
    }
}

namespace {

// A run in 'dir' with the files named there, rendering into out.wav when asked.
LurvikRun run_in(const TempDir& dir, const std::vector<std::string>& args, const std::string& env = "") {
    LurvikOptions o = LurvikOptions().in(dir.path()).timeout(120);
    if (!env.empty()) o.with_env(env);
    return run_lurvik(args, o);
}

} // namespace

// /i reports every file as the program reads it, decoding or not: a FLAC
// is not RIFF, a 24-bit WAVE file its own header. Where standard error is a
// terminal, one host line more says what a play would decode.
TEST(DecodedRun, ReportShowsTheFileAsItIs) {
    TempDir dir;
    make_sound(dir, "song.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100, 6, test_samples(44100 * 2, 6));
    LurvikRun r = run_in(dir, {"/i", "song.flac"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, " [song.flac] - not RIFF file\n");
    make_sound(dir, "s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 22050, 1, test_samples(100, 1));
    r = run_in(dir, {"/i", "s24.wav"});
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("BlockAlign:             3    BitsPerSample:         24 \n"), std::string::npos) << r.out;

    std::string path = dir.path() + "/song.flac";
    PtyRun pty({"/I", path}, {"LURVIK_OUT=null", "TERM=xterm"});
    EXPECT_EQ(pty.wait_end(), 0);
    std::string text = pty.text();
    // As the program names it: DOS separators, lower case.
    for (char& ch : path) ch = ch == '/' ? '\\' : char(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(text.find("lurvik: " + path + " would play decoded: FLAC, 44100 Hz, 6 channels (the first two), 24-bit, 0:02\r\n"),
              std::string::npos) << text;
    EXPECT_NE(text.find(" [" + path + "] - not RIFF file"), std::string::npos) << text;
}

// A FLAC, Ogg Vorbis or MP3 file cut in half plays as far as it decodes:
// the render holds the first part's sound, and one host line says where the
// silence begins (the header's length known) or the file is as long as it
// decodes (Ogg: the length counted). A file of no sound stays the program's.
TEST(DecodedRun, CutFilePlaysAsFarAsItDecodes) {
    TempDir dir;
    std::vector<int16_t> samples = test_samples(44100, 2);
    dir.write("notes.flac", std::string_view("fLaC, but only words follow\n"));
    struct Case {
        const char* name;
        int format;
        bool told; // the header gives the whole length
    } cases[] = {{"cut.flac", FLAC16, true}, {"cut.ogg", VORBIS, false}, {"cut.mp3", MP3, true}};
    for (const Case& c : cases) {
        Bytes whole = read_host_file(make_sound(dir, std::string("whole.") + (std::strrchr(c.name, '.') + 1),
                                                c.format, 44100, 2, samples));
        dir.write(c.name, Bytes(whole.begin(), whole.begin() + long(whole.size() / 2)));
        std::string out = dir.path() + "/out.wav";
        LurvikRun r = run_in(dir, {"/pcm", c.name, "notes.flac"}, "LURVIK_OUT=wav:" + out);
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        std::string line = "lurvik: " + std::string(c.name) + ": damaged after 0:00; the rest plays as silence\n";
        EXPECT_EQ(r.err, (c.told ? line : "") + " [notes.flac] - not RIFF file\n") << c.name;
        EXPECT_NE(r.out.find(std::string("[") + c.name + "] ... played"), std::string::npos) << c.name << ": " << r.out;
        SoundFile f = read_sound_file(out);
        ASSERT_TRUE(f.opened) << c.name << ": " << f.error;
        // The first quarter second of the render is sound, not silence.
        double power = 0;
        size_t quarter = std::min(f.samples.size(), size_t(44100 / 2));
        for (size_t i = 0; i < quarter; i++) power += double(f.samples[i]) * f.samples[i];
        EXPECT_GT(power / double(quarter), 1e6) << c.name;
    }
}

// On each device the decoded file sounds exactly as the WAVE file of the same
// samples does: the same rendered samples and the same texts; a repeat, which
// seeks back to the samples' start, plays the same samples on every pass.
TEST(DecodedRun, PlaysAsTheWaveOfItsSamples) {
    TempDir dir;
    std::vector<int16_t> samples = test_samples(13230, 2); // 0.3 s at 44.1 kHz
    make_sound(dir, "song.flac", FLAC16, 44100, 2, samples);
    dir.write("flac.wav", wave_of(44100, 2, samples));
    // A lossy file's WAVE twin holds what a decoder makes of it from the start.
    SoundFile ogg = read_sound_file(make_sound(dir, "song.ogg", VORBIS, 44100, 2, samples));
    ASSERT_TRUE(ogg.opened) << ogg.error;
    dir.write("ogg.wav", wave_of(44100, 2, ogg.samples));
    struct Case {
        std::vector<std::string> options;
        const char* name; // the decoded file
        const char* twin; // the WAVE file of its samples
        const char* keys;
    } cases[] = {
        {{"/pcm"}, "song.flac", "flac.wav", nullptr},
        {{"/beep"}, "song.flac", "flac.wav", nullptr},
        {{"/psg"}, "song.flac", "flac.wav", nullptr},
        {{"/pcm"}, "song.ogg", "ogg.wav", nullptr},
        {{"/r"}, "song.ogg", "ogg.wav", "1:STOP"},
        {{"/r", "/psg"}, "song.ogg", "ogg.wav", "1:STOP"},
    };
    for (const Case& c : cases) {
        std::string what = c.options.back() + (c.options.size() > 1 ? " (repeat)" : "") + " " + c.name;
        std::vector<int16_t> rendered[2];
        std::string texts[2];
        for (int i = 0; i < 2; i++) {
            std::string name = i == 0 ? c.twin : c.name;
            std::string out = dir.path() + "/out" + std::to_string(i) + ".wav";
            std::vector<std::string> args = c.options;
            args.push_back(name);
            LurvikOptions o = LurvikOptions().in(dir.path()).timeout(120).with_env("LURVIK_OUT=wav:" + out);
            if (c.keys) o.with_env(std::string("LURVIK_KEYS=") + c.keys);
            LurvikRun r = run_lurvik(args, o);
            EXPECT_EQ(r.status, 0) << what << ", " << name << ": " << r.err;
            SoundFile f = read_sound_file(out);
            ASSERT_TRUE(f.opened) << what << ", " << name << ": " << f.error;
            rendered[i] = f.samples;
            texts[i] = r.out + r.err;
            size_t at;
            while ((at = texts[i].find(name)) != std::string::npos) texts[i].replace(at, name.size(), "NAME");
        }
        EXPECT_GT(rendered[0].size(), 44100u * 2 / 4) << what;
        if (c.keys) {
            EXPECT_GT(rendered[0].size(), 3 * samples.size()) << what << ": several passes";
        }
        EXPECT_TRUE(rendered[0] == rendered[1]) << what;
        EXPECT_EQ(texts[0], texts[1]) << what;
    }
}

// LURVIK_DECODE=off shows the file as it is, and the program says so; any
// other value than on or off stops the run before anything plays.
TEST(DecodedRun, DecodingOffAndBadValues) {
    TempDir dir;
    make_sound(dir, "song.flac", FLAC16, 22050, 1, test_samples(2000, 1));
    LurvikRun off = run_in(dir, {"/i", "song.flac"}, "LURVIK_DECODE=off");
    EXPECT_EQ(off.status, 0);
    EXPECT_EQ(off.out, "");
    EXPECT_EQ(off.err, " [song.flac] - not RIFF file\n");
    for (const char* value : {"yes", "0", "off,"}) {
        LurvikRun bad = run_in(dir, {"/i", "song.flac"}, std::string("LURVIK_DECODE=") + value);
        EXPECT_EQ(bad.status, 2) << value;
        EXPECT_EQ(bad.out, "") << value;
        EXPECT_EQ(bad.err, std::string("lurvik: LURVIK_DECODE=\"") + value + "\" does not parse: give on or off\n");
    }
}

// The WAVE family other than RIFF is never handed to libsndfile, whose
// LIST walk goes round without end on a wrapping sub-chunk size: /i and a
// player refuse such a file at once, with the program's own words.
TEST(DecodedRun, WaveFamilyIsNotDecoded) {
    TempDir dir;
    dir.write("rifx.wav", list_that_wraps("RIFX"));
    dir.write("rf64.wav", list_that_wraps("RF64"));
    for (const char* name : {"rifx.wav", "rf64.wav"}) {
        for (const char* mode : {"/i", "/pcm"}) {
            LurvikRun r = run_lurvik({mode, name}, LurvikOptions().in(dir.path()).timeout(20));
            EXPECT_FALSE(r.timed_out) << mode << " " << name;
            EXPECT_EQ(r.status, 0) << mode << " " << name;
            EXPECT_EQ(r.err, " [" + std::string(name) + "] - not RIFF file\n") << mode << " " << name;
        }
    }
}

// Files that are not decoded get the program's own words, and the run goes
// on to the next file: a RIFF file of a format tag libsndfile does not know,
// a text file.
TEST(DecodedRun, UndecodedFilesGetTheProgramsOwnWords) {
    TempDir dir;
    std::vector<int16_t> samples = test_samples(2000, 1);
    dir.write("coded.wav", WaveBytes().riff().fmt(0x1234, 1, 22050, 16).data(Bytes(400, 0x55)).bytes());
    dir.write("notes.txt", std::string_view("not a sound file\n"));
    make_sound(dir, "last.flac", FLAC16, 22050, 1, samples);
    LurvikRun r = run_in(dir, {"coded.wav", "notes.txt", "last.flac"}, "LURVIK_OUT=null");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(" [coded.wav] - not PCM file(packed file?) \n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" [notes.txt] - not RIFF file\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("[last.flac] ... played"), std::string::npos) << r.out;
}

// A damaged file in a run is either played as far as it decodes or refused,
// and the run goes on; the decoder's libraries say nothing on standard
// error (libmpg123 would, of a damaged MP3).
TEST(DecodedRun, DamagedFileDoesNotEndTheRun) {
    TempDir dir;
    std::vector<int16_t> samples = test_samples(20000, 2);
    std::string flac = make_sound(dir, "good.flac", FLAC16, 44100, 2, samples);
    for (const char* name : {"bad.flac", "bad.mp3"}) {
        bool mp3 = std::strcmp(name, "bad.mp3") == 0;
        Bytes bytes = read_host_file(mp3 ? make_sound(dir, "s.mp3", MP3, 44100, 2, samples) : flac);
        Bytes cut(bytes.begin(), bytes.begin() + long(bytes.size() / 2));
        for (size_t i = 100; i < cut.size(); i += 7) cut[i] ^= 0x5A;
        dir.write(name, cut);
        for (const char* mode : {"/i", "/pcm"}) {
            LurvikRun r = run_in(dir, {mode, name, "good.flac"}, "LURVIK_OUT=null");
            EXPECT_EQ(r.status, 0) << mode << " " << name;
            EXPECT_FALSE(r.timed_out) << mode << " " << name;
            EXPECT_EQ(r.err.find("Note:"), std::string::npos) << mode << " " << name << ": " << r.err;
            // /i reads the good file as it is too.
            std::string good = std::strcmp(mode, "/i") == 0 ? r.err : r.out;
            EXPECT_NE(good.find("good.flac"), std::string::npos) << mode << " " << name << ": " << r.out;
            EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 2) << mode << " " << name << ": " << r.err;
        }
    }
}

// The run is in /i mode for the decoder only when every file argument is
// read in it, by the program's rule: an option starting '/' or '-', lower
// case or not; "i-" off, any other "i..." on; in order, for the files after.
TEST(InfoMode, EveryFileArgumentInIMode) {
    const struct {
        std::vector<std::string> args;
        bool info;
    } cases[] = {
        {{"lurvik", "/i", "a.flac"}, true},
        {{"lurvik", "-I", "a.flac", "b.flac"}, true},
        {{"lurvik", "/info", "a.flac"}, true},
        {{"lurvik", "/i+", "a.flac"}, true},
        {{"lurvik", "/i", "/beep", "a.flac"}, true},
        {{"lurvik", "/i", "/i-", "a.flac"}, false},
        {{"lurvik", "a.flac", "/i", "b.flac"}, false},
        {{"lurvik", "/i", "a.flac", "/i-", "b.flac"}, false},
        {{"lurvik", "/i"}, false},
        {{"lurvik", "/beep", "a.flac"}, false},
        {{"lurvik", "i", "a.flac"}, false},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        EXPECT_EQ(reads_in_info_mode(c.args), c.info) << line;
    }
}
