// Test helper: what readers make of a rendered sound file.
#include "support/sound_file.h"
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "support/wave_bytes.h"

// Reads and writes sound files with libsndfile and checks WAV files by independent means.
// read_sound_file keeps the frame count the library reports apart from the number it really
// decodes. find_data walks the chunks of the raw file for the header's own figures, and sox_frames
// asks soxi. expect_whole_wav holds all of these against the file's length.
SoundFile read_sound_file(const std::string& path) {
    SoundFile f;
    SF_INFO info{};
    SNDFILE* s = sf_open(path.c_str(), SFM_READ, &info);
    if (!s) {
        // With no handle to ask, a null one gives the error of the failed open.
        f.error = sf_strerror(nullptr);
        return f;
    }
    f.opened = true;
    f.rate = info.samplerate;
    f.channels = info.channels;
    f.format = info.format;
    f.frames = info.frames;
    if (const char* t = sf_get_string(s, SF_STR_TITLE)) f.title = t;
    const size_t width = size_t(info.channels > 0 ? info.channels : 1);
    std::vector<int16_t> buf(4096 * width);
    // Counts are in frames, not samples: a full stereo read returns 4096 and fills 8192 values.
    for (sf_count_t n; (n = sf_readf_short(s, buf.data(), 4096)) > 0;) {
        f.decoded += n;
        f.samples.insert(f.samples.end(), buf.begin(), buf.begin() + long(size_t(n) * width));
    }
    sf_close(s);
    return f;
}

bool write_sound_file(const std::string& path, int format, int rate, int channels,
                      const std::vector<int16_t>& samples, std::string* error) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* s = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!s) {
        if (error) *error = sf_strerror(nullptr);
        return false;
    }
    // The samples go as floats on libsndfile's own 16-bit scale (full scale
    // 0x7FFF), which the integer encodings turn back into the same values:
    // libsndfile 1.2.0's MP3 encoder garbles what sf_writef_short gives it.
    std::vector<float> values;
    values.reserve(samples.size());
    for (int16_t v : samples) values.push_back(float(v) / 0x7FFF);
    // Whole frames only; 'channels' must not be 0. Five stereo samples make two frames, and the
    // fifth is not written.
    sf_count_t frames = sf_count_t(samples.size() / size_t(channels));
    bool ok = sf_writef_float(s, values.data(), frames) == frames;
    if (!ok && error) *error = sf_strerror(s);
    // Closing can fail too, as the file is completed there. An earlier write error keeps its own
    // message.
    if (sf_close(s) != 0 && ok) {
        ok = false;
        if (error) *error = "close failed";
    }
    return ok;
}

std::vector<double> SoundFile::channel(int c) const {
    std::vector<double> out;
    if (c < 0 || c >= channels) return out;
    out.reserve(samples.size() / size_t(channels));
    // Samples are interleaved, so channel 1 of a stereo file is at 1, 3, 5 and so on. Dividing by
    // 32768 maps -32768 to exactly -1.
    for (size_t i = size_t(c); i < samples.size(); i += size_t(channels)) out.push_back(samples[i] / 32768.0);
    return out;
}

// The top byte is made unsigned first: as an int, a value from 0x80 up would be shifted into the
// sign bit.
static uint32_t le32(const uint8_t* b) { return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24; }

// The data chunk: its offset (after id and size) and size.
static bool find_data(const std::string& path, int64_t* offset, uint32_t* size) {
    Bytes b = read_host_file(path);
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) return false;
    // Each step needs 8 bytes for a chunk's id and size. The size is handed on as the header
    // states it, not checked against the file's length.
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t n = le32(b.data() + at + 4);
        if (std::memcmp(b.data() + at, "data", 4) == 0) {
            *offset = int64_t(at + 8);
            *size = n;
            return true;
        }
        // Chunks start at even offsets, so an odd size has a pad byte that it does not count: size
        // 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size_t(n) + (n & 1);
    }
    return false;
}

int64_t wav_header_frames(const std::string& path, int frame_bytes) {
    int64_t offset;
    uint32_t size;
    return find_data(path, &offset, &size) ? int64_t(size / uint32_t(frame_bytes)) : -1;
}

int64_t wav_data_offset(const std::string& path) {
    int64_t offset;
    uint32_t size;
    return find_data(path, &offset, &size) ? offset : -1;
}

int64_t sox_frames(const std::string& path) {
    if (std::system("command -v soxi >/dev/null 2>&1") != 0) return -1;
    std::string cmd = "soxi -s '" + path + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    // -2 means that soxi ran but failed or printed no number; -1 means that it could not be run.
    // expect_whole_wav skips the comparison for -1 alone, so a file that soxi rejects fails the
    // test.
    long long n = -2;
    if (std::fscanf(p, "%lld", &n) != 1) n = -2;
    if (pclose(p) != 0) n = -2;
    return n;
}

int64_t file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

std::string tone_wav(const TempDir& dir, const std::string& name, double seconds) {
    Bytes samples;
    // Unsigned 8-bit samples have silence at 128, so this tone runs from 28 to 228 without
    // clipping.
    for (int i = 0; i < int(seconds * 22050); i++)
        samples.push_back(uint8_t(128 + std::lround(100 * std::sin(2 * M_PI * 440 * i / 22050.0))));
    return dir.write(name, WaveBytes().riff().fmt(1, 1, 22050, 8).data(samples).bytes());
}

void expect_whole_wav(const std::string& path, const std::string& what) {
    SoundFile f = read_sound_file(path);
    ASSERT_TRUE(f.opened) << what;
    int64_t data = wav_data_offset(path);
    ASSERT_GT(data, 0) << what;
    // A frame is 4 bytes, 16-bit stereo, and the data must run to the end of the file: 4044 bytes
    // with data at 44 make 1000 frames. A header whose size does not match what was written fails
    // here.
    EXPECT_EQ(wav_header_frames(path), (file_size(path) - data) / 4) << what;
    EXPECT_EQ(f.frames, (file_size(path) - data) / 4) << what;
    EXPECT_EQ(f.decoded, f.frames) << what;
    int64_t sox = sox_frames(path);
    if (sox != -1) {
        EXPECT_EQ(sox, f.frames) << what << ": sox";
    }
}
