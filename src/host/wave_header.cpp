// A presented WAVE file's header, read without moving the program's stream.
#include "host/wave_header.h"
#include <sys/stat.h>
#include <cstring>
#include "host/decoded_file.h"
#include "host/hostfs.h"

namespace {

constexpr int MAX_CHUNKS = 64;

// Gives true only when all 'n' bytes could be had; a short read counts as a failure, so callers
// never look at a partly filled buffer.
bool read_at(int fd, decoded_file* decoded, int64_t pos, unsigned char* out, size_t n) {
    if (decoded) return decoded_read(decoded, pos, out, n) == n;
    return host_pread_all(fd, pos, out, n);
}

uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

wave_header wave_header_read(int fd, decoded_file* decoded) {
    wave_header h;
    int64_t size;
    if (decoded) {
        size = decoded_size(decoded);
    } else {
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) return h;
        size = st.st_size;
    }
    unsigned char head[12];
    if (!read_at(fd, decoded, 0, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return h;
    // Only the first "fmt " chunk counts, even if it turns out too short; later ones are stepped
    // over.
    bool fmt_seen = false;
    int64_t pos = 12;
    for (int chunks = 0; chunks < MAX_CHUNKS && pos + 8 <= size; chunks++) {
        unsigned char c[16];
        if (!read_at(fd, decoded, pos, c, 8)) break;
        uint32_t n = le32(c + 4);
        if (!fmt_seen && std::memcmp(c, "fmt ", 4) == 0) {
            fmt_seen = true;
            // FormatTag, Channels, SamplesPerSec, AvgBytesPerSec.
            if (n < 12 || !read_at(fd, decoded, pos + 8, c, 12)) break;
            // The body has overwritten the chunk's own header in 'c', so 'n' had to be taken
            // before. Offsets 4 and 8 skip the two 16-bit fields in front.
            h.rate = le32(c + 4);
            h.bytes_per_s = le32(c + 8);
        } else if (std::memcmp(c, "data", 4) == 0) {
            // With size 1044 and the chunk at 36, 1000 bytes are left: a stated size of 0xFFFFFFFF
            // gives 1000.
            int64_t left = size - (pos + 8);
            h.data_bytes = int64_t(n) < left ? int64_t(n) : left;
            break;
        }
        // Chunks are padded to even length: n = 5 advances 14. The 64-bit sum cannot wrap back.
        pos += 8 + int64_t(n) + (n & 1);
    }
    return h;
}

int64_t wave_header_seconds(const wave_header& h) {
    if (h.bytes_per_s == 0 || h.data_bytes < 0) return -1;
    return h.data_bytes / h.bytes_per_s;
}
