// Test helper: what readers make of a sound file (WAV, FLAC, ...), the one
// reader of the tests' rendered and input files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TempDir;

struct SoundFile {
    bool opened = false;  // libsndfile accepts it
    std::string error;    // libsndfile's reason when it does not
    int rate = 0, channels = 0;
    int format = 0;       // libsndfile's SF_FORMAT_* bits: container and encoding
    int64_t frames = 0;   // as the header says
    int64_t decoded = 0;  // frames that could be read back
    std::string title;    // the title tag, where the format holds one
    // The frames read back, channels interleaved, as 16-bit values (a 16-bit
    // PCM file's samples exactly).
    std::vector<int16_t> samples;

    // Channel 'c' of every frame read back, scaled to -1..1 as value / 32768.
    std::vector<double> channel(int c) const;
};

// Opens 'path' with libsndfile and reads every frame.
SoundFile read_sound_file(const std::string& path);

// Writes 'samples' (channels interleaved) with libsndfile as 'format'
// (SF_FORMAT_FLAC | SF_FORMAT_PCM_16, SF_FORMAT_OGG | SF_FORMAT_VORBIS, ...);
// false, with libsndfile's reason in '*error' when given, when it cannot.
bool write_sound_file(const std::string& path, int format, int rate, int channels,
                      const std::vector<int16_t>& samples, std::string* error = nullptr);

// A WAV file's data chunk size in whole frames of 'frame_bytes', from its
// header; -1 when the header is not a RIFF/WAVE with a data chunk.
int64_t wav_header_frames(const std::string& path, int frame_bytes = 4);
// Where the data chunk's samples start; -1 as above.
int64_t wav_data_offset(const std::string& path);

// The frame count sox's soxi gives; -1 when sox is not installed, -2 when
// it does not accept the file.
int64_t sox_frames(const std::string& path);

// The size of a file, -1 when it does not exist.
int64_t file_size(const std::string& path);

// 'seconds' of a 440 Hz tone, 8-bit mono at 22050 Hz (a rate the -86 board
// plays), written as 'name' in 'dir'; its path.
std::string tone_wav(const TempDir& dir, const std::string& name, double seconds);

// Checks, as GoogleTest expectations, that a rendered WAV's header counts
// every whole frame the file holds, as libsndfile and sox read it.
void expect_whole_wav(const std::string& path, const std::string& what);
