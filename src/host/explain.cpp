// The host's line after the board's rate refusal: which file, which rate, what plays it.
#include "host/explain.h"
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include "host/decoded_file.h"
#include "host/encoding.h"
#include "host/notice.h"

namespace {

// "この周波数はPC9801-86ボードでの再生はできません\n" in code page 932, as the
// PC-9801-86 player prints it (src/pcm86): the host side holds no CP932 literals.
const char RATE_REFUSAL[] =
    "\x82\xb1\x82\xcc\x8e\xfc\x94\x67\x90\x94\x82\xcd" "PC9801-86"
    "\x83\x7b\x81\x5b\x83\x68\x82\xc5\x82\xcc\x8d\xc4\x90\xb6\x82\xcd\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\n";

// The file rates the player takes: 44100 Hz divided by 1, 4/3, 2, 8/3, 4,
// 16/3, 8 and 32/3, as files name them rounded (11025 Hz also as 11030).
const char BOARD_RATES[] = "44100, 33080, 22050, 16540, 11025 or 11030, 8270, 5520, 4130 Hz";

// A RIFF file's chunks looked at before giving up: a file with more before
// its fmt chunk is not one the player's refusal is about.
constexpr int MAX_CHUNKS = 64;

std::string last_host;
uint32_t last_rate = 0;

bool read_at(int fd, int64_t pos, unsigned char* out, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = pread(fd, out + done, n - done, off_t(pos + int64_t(done)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

uint32_t explain_riff_rate(int fd) {
    unsigned char head[12];
    if (!read_at(fd, 0, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return 0;
    int64_t pos = 12;
    for (int i = 0; i < MAX_CHUNKS; i++) {
        unsigned char chunk[16];
        if (!read_at(fd, pos, chunk, 8)) return 0;
        uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // FormatTag, Channels, then SamplesPerSec.
            return read_at(fd, pos + 8, chunk, 8) ? le32(chunk + 4) : 0;
        }
        pos += 8 + int64_t(size) + (size & 1);
    }
    return 0;
}

void explain_file_opened(const std::string& host, int fd, decoded_file* decoded) {
    last_host = host;
    last_rate = 0;
    if (decoded) {
        // The presented header is in memory: offset 24 is SamplesPerSec.
        unsigned char rate[4];
        if (decoded_read(decoded, 24, rate, 4) == 4) last_rate = le32(rate);
    } else {
        last_rate = explain_riff_rate(fd);
    }
}

std::string explain_rate_line(const std::string& host, uint32_t rate) {
    std::string line = "lurvik: " + host_text_shown(host) + ": ";
    line += rate ? std::to_string(rate) + " Hz is" : std::string("its rate is");
    line += " not a rate of the PC-9801-86 board (";
    line += BOARD_RATES;
    line += "); /beep and /psg play other rates";
    return line;
}

void explain_program_text(const char* text) {
    // The first byte tells nearly every text apart at once.
    if (text[0] != RATE_REFUSAL[0] || std::strcmp(text, RATE_REFUSAL) != 0 || last_host.empty()) return;
    notice_say(explain_rate_line(last_host, last_rate) + "\n");
}
