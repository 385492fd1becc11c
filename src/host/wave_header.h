// What a presented RIFF/WAVE file's header says of its sound: rate, bytes per second, data size.
#pragma once
#include <cstdint>

struct decoded_file;

struct wave_header {
    uint32_t rate = 0;         // the first "fmt " chunk's SamplesPerSec; 0 when none was found
    uint32_t bytes_per_s = 0;  // its AvgBytesPerSec
    int64_t data_bytes = -1;   // the "data" chunk's size, at most what the file holds after it; -1: none
};

// The file as the program reads it: the decoder's presented header for a
// decoded file, else the host file's own bytes, read with pread so that the
// stream's offset never moves. A bounded walk: the first 64 chunks at most,
// up to the "data" chunk; anything broken leaves the fields not found.
wave_header wave_header_read(int fd, decoded_file* decoded);

// Whole seconds of sound, -1 when the header does not tell.
int64_t wave_header_seconds(const wave_header& h);
