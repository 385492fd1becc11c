// A host sound file that is not RIFF (FLAC, Ogg Vorbis, Opus, MP3, AIFF, AU,
// CAF, ... as far as libsndfile reads them), presented as the 16-bit PCM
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

struct decoded_file;

// Where 'fd' (a regular file open for reading, at offset 0) is to be read
// from. Null when its first four bytes are those of the WAVE family, "RIFF",
// "RIFX", "RF64" or "BW64" (such a file is read as it is, whatever it holds;
// that one read of four bytes is all it costs), or when libsndfile cannot
// decode it within a bounded number of reads and seeks. Where the header
// does not give the length, one pass of decoding counts the frames. The
// descriptor's offset is never moved: the decoder reads at positions of its
// own, and the caller keeps the descriptor and closes it after decoded_close.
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
