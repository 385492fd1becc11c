// A host sound file that the program cannot play as it is (FLAC, Ogg Vorbis,
// Opus, MP3, AIFF, AU, CAF, ..., and a WAVE file of a kind the program
// refuses, as far as libsndfile reads them), presented as the 16-bit PCM
// RIFF/WAVE file of the same rate that a converter would write: a 44-byte
// canonical header ("RIFF" size "WAVE", a 16-byte PCM "fmt " chunk, "data"
// size), then the samples, little-endian, one channel for a mono file and the
// first two channels otherwise.
//
// The header is held in memory and the samples come from the decoder as they
// are asked for, so a long file costs a bounded buffer, not its decoded size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct decoded_file;

// Where 'fd' (a regular file open for reading) is to be read from. Null when
// the program plays it as it is: a "RIFF" WAVE file whose first "fmt " chunk
// is PCM of 8 or 16 bits (and any channels but none), or a WAVE-family file
// ("RIFF", "RIFX", "RF64", "BW64") whose chunks lead to no "fmt " and "data"
// within a few KiB of reads; and when libsndfile cannot decode it within a
// bounded number of reads and seeks. Any other WAVE-family file is decoded
// from its "fmt " chunk and its samples alone, its other chunks unread, the
// samples ending where the file does if its "data" size claims more. Where
// the header does not give the length, one pass of decoding counts the
// frames. The descriptor's offset is never moved: the decoder reads at
// positions of its own, and the caller keeps the descriptor and closes it
// after decoded_close.
decoded_file* decoded_open(int fd);
void decoded_close(decoded_file* d);

// The presented file's size: the header plus frames x channels x 2 bytes, the
// frames as the decoder reports them (or as counted), at most as many as keep
// the RIFF sizes within 32 bits.
int64_t decoded_size(const decoded_file* d);

// Up to 'n' bytes of the presented file from 'pos' into 'out': the count,
// 0 at or past the end. Where the decoder gives fewer frames than it said (a
// damaged or cut file, a failed read or seek), the rest of the presented
// samples read as zeros, up to the presented size.
size_t decoded_read(decoded_file* d, int64_t pos, unsigned char* out, size_t n);

// What the decoder plays, for a line of the host's: the kind, the rate, the
// channels, the sample size where the file has one, the length, as
// "FLAC, 44100 Hz, 6 channels (the first two), 24-bit, 3:12".
std::string decoded_describe(const decoded_file* d);

// True once, the first time it is asked after the decoder has given out
// before the presented end (a damaged or cut file): 'at' is the time where
// the silence begins, m:ss.
bool decoded_damage(decoded_file* d, std::string* at);
