// The RIFF/WAVE chunk walk that every per-file routine shares.
#pragma once
#include <cstdint>
#include "platform/dosfile.h"

struct wave_format {
    uint16_t FormatTag;     // 1 = PCM
    uint16_t Channels;
    uint32_t SamplesPerSec; // forced_rate replaces it for the software player
    uint32_t AvgBytePerSec;
    uint16_t BlockAlign;
    uint16_t BitsPerSample;
};

enum walk_reader {
    READER_SOFTWARE, // play_software: own 8192-byte buffer, first fmt only, PCM check, forced_rate
    READER_PCM86,    // play_pcm86: own 8192-byte buffer, first fmt only, PCM check
    READER_INFO,     // show_wave_info: default buffering, every fmt printed, no checks
};

enum data_result {
    DATA_RESUME,   // go on walking from where the handler left the stream
    DATA_SKIP,     // move forward by the data chunk's padded_size, then go on
    DATA_END_WALK, // the walk ends at once (segmented loading)
    DATA_FAILED,   // the handler has reported an error; the walk closes the file
};

struct wave_walk {
    dos_file* stream;         // open stream, or null
    const char* path;         // the routine's path, shown as " [%s]"
    walk_reader reader;
    char chunk_id[5];         // identifier just read, terminated
    uint32_t size;            // current chunk's size as read
    uint32_t padded_size;     // size rounded up to even, in 32 bits
    int fmt_seen;
    int data_seen;
    wave_format format;
};

using data_handler = data_result (*)(wave_walk* walk, void* context);

uint32_t padded_size(uint32_t size);
int read_chunk_id(dos_file* stream, char chunk_id[5]); // 0 when no byte could be read
uint16_t read_le16(dos_file* stream);
uint32_t read_le32(dos_file* stream);

enum { WALK_OK = 0, WALK_FAILED = 1 };

// Opens 'path' and walks its chunks for 'reader'. A fmt chunk shorter than its
// 16 bytes of fields still gives 16 bytes (the rest come from what follows it);
// the walk then goes on from the chunk's own end, so it stays in step. 'buffer' is the player's
// 8192-byte stream buffer (null for the report). At the first data chunk after
// fmt the players' 'on_data' runs. WALK_FAILED: a message has been printed and
// the file is closed. WALK_OK: the walk reached its end and passed the reader's
// end checks; the stream is still open and the caller closes it.
int walk_wave(wave_walk* walk, const char* path, walk_reader reader, char* buffer,
              data_handler on_data, void* context);
