// A file made of the input, opened as the program opens it, with decoding on.
// Decoded: a canonical 16-bit PCM header whose sizes agree with the stream's
// size, which fits the RIFF sizes' 32 bits; reads give every byte up to that
// size and then the end; a byte reached by a seek is the byte a read from the
// start gave there. Not decoded (always for a RIFF file of 8- or 16-bit PCM):
// the input's own bytes. Either way the file is closed after.
//
// The decoder's work stays bounded: only the first READ_LIMIT bytes are read
// and every seek that reads lands within them (a small file may claim hours).
#include <cstring>
#include "fuzz_support.h"
#include "platform/dosfile.h"

namespace {

constexpr size_t READ_LIMIT = 1 << 18;

uint32_t le32(const unsigned char* b) { return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24; }
uint16_t le16(const unsigned char* b) { return uint16_t(b[0] | b[1] << 8); }

// Up to 'n' bytes from where the stream stands.
size_t read_some(dos_file* f, unsigned char* out, size_t n) {
    size_t got = 0;
    for (int c; got < n && (c = dos_getc(f)) >= 0;) out[got++] = uint8_t(c);
    return got;
}

void check_header(const unsigned char* h, int64_t size) {
    fuzz_check(size >= 44 && size <= int64_t(0xFFFFFFFF) + 8, "the presented size fits the RIFF size");
    fuzz_check(std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVEfmt ", 8) == 0 &&
                   std::memcmp(h + 36, "data", 4) == 0,
               "the header's identifiers");
    fuzz_check(le32(h + 4) == uint64_t(size) - 8 && le32(h + 40) == uint64_t(size) - 44, "the header's sizes");
    uint16_t channels = le16(h + 22);
    fuzz_check(le32(h + 16) == 16 && le16(h + 20) == 1 && (channels == 1 || channels == 2) &&
                   le16(h + 32) == channels * 2 && le16(h + 34) == 16 &&
                   le32(h + 28) == le32(h + 24) * uint32_t(channels * 2),
               "a 16-bit PCM fmt chunk of one or two channels");
    fuzz_check((size - 44) % (channels * 2) == 0, "whole frames");
}

} // namespace

// libvorbis, under libsndfile 1.2.0, keeps a block it set up for a stream
// whose headers turn out damaged (vorbis_info_init without its clear): a
// few kilobytes per such file, not ours to free. LeakSanitizer reads this.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbis.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = fuzz_input_file(data, size);
    dos_set_decoding(true);
    int fds = fuzz_open_fds();
    dos_file* f = dos_fopen(path.c_str(), "rb");
    fuzz_check(f != nullptr, "a regular file opens");
    static unsigned char first[READ_LIMIT], again[READ_LIMIT];
    size_t got = read_some(f, first, READ_LIMIT);
    fuzz_check(!dos_ferror(f), "no read error");
    if (!f->decoded) {
        fuzz_check(got == (size < READ_LIMIT ? size : READ_LIMIT) && (got == 0 || std::memcmp(first, data, got) == 0),
                   "an undecoded file reads as it is");
    } else {
        // A RIFF file that opens with a PCM "fmt " chunk of 8 or 16 bits is
        // the program's to play as it is.
        bool plain_pcm = size >= 36 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVEfmt ", 8) == 0 &&
                         le32(data + 16) >= 16 && le32(data + 16) <= 256 && le16(data + 20) == 1 && le16(data + 22) != 0 &&
                         (le16(data + 34) == 8 || le16(data + 34) == 16);
        fuzz_check(!plain_pcm, "a plain PCM RIFF file is never decoded");
        fuzz_check(dos_fseek(f, 0, SEEK_END) == 0, "a seek to the end");
        int64_t total = dos_ftell(f);
        fuzz_check(got == size_t(total < int64_t(READ_LIMIT) ? total : int64_t(READ_LIMIT)),
                   "every byte up to the presented size, zeros where the decoder gave out");
        check_header(first, total);
        fuzz_check(dos_getc(f) == -1 && dos_feof(f), "the end at the presented size");
        // Seeks that the input's last bytes choose, back and forth in what was read.
        for (size_t i = 0; i < 4 && i < size && got > 0; i++) {
            size_t at = (size_t(data[size - 1 - i]) * 2654435761u + i * 40503u) % got;
            fuzz_check(dos_fseek(f, int64_t(at), SEEK_SET) == 0, "a seek into the file");
            size_t n = read_some(f, again, got - at < 9000 ? got - at : 9000);
            fuzz_check(n == (got - at < 9000 ? got - at : 9000) && std::memcmp(again, first + at, n) == 0,
                       "a seek reaches the bytes a read from the start gave");
        }
    }
    fuzz_check(dos_fclose(f) == 0, "the file closes");
    fuzz_check(fuzz_open_fds() == fds, "nothing left open");
    return 0;
}
