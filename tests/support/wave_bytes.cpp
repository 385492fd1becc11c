// Test fixtures: WAVE file bytes built piece by piece, and temporary folders.
#include "support/wave_bytes.h"
#include <dirent.h>
#include <fcntl.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

// Builds WAVE files in memory and gives the tests scratch folders, small file helpers and counters
// of the process's own resources. The builder's calls append to one growing buffer and return the
// builder, so the order of the calls is the order of the bytes in the file. Chunks are assembled
// from the raw and little-endian appenders, and an open RIFF size is settled only when the
// finished bytes are asked for. The folder type writes its files through the same host file helper
// that is available on its own.
WaveBytes& WaveBytes::raw(std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
    return *this;
}

WaveBytes& WaveBytes::raw(std::initializer_list<uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return *this;
}

WaveBytes& WaveBytes::raw(const Bytes& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return *this;
}

WaveBytes& WaveBytes::le16(uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
    return *this;
}

WaveBytes& WaveBytes::le32(uint32_t value) {
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(value >> (8 * i)));
    return *this;
}

WaveBytes& WaveBytes::riff(std::optional<uint32_t> size) {
    raw("RIFF");
    // Taken after the four id bytes and before the size, so it points at the size field itself: 4
    // when riff() is the first call.
    if (!size) riff_size_at = out.size();
    le32(size.value_or(0));
    return raw("WAVE");
}

WaveBytes& WaveBytes::chunk(std::string_view id, const Bytes& body, std::optional<uint32_t> size,
                            bool pad) {
    raw(id);
    le32(size.value_or(uint32_t(body.size())));
    raw(body);
    // The pad byte follows the body's real length, not the size written, and is not counted in
    // that size: a 3-byte body is written with size 3 but takes 4 bytes.
    if (pad && body.size() % 2 == 1) out.push_back(0);
    return *this;
}

WaveBytes& WaveBytes::fmt_fields(uint16_t format_tag, uint16_t channels, uint32_t rate,
                                 uint32_t avg_bytes, uint16_t block_align, uint16_t bits,
                                 const Bytes& extra) {
    // A separate builder collects the fields so that chunk() can measure them: 16 bytes plus
    // 'extra'.
    WaveBytes body;
    body.le16(format_tag).le16(channels).le32(rate).le32(avg_bytes).le16(block_align).le16(bits);
    body.raw(extra);
    return chunk("fmt ", body.out);
}

WaveBytes& WaveBytes::fmt(uint16_t format_tag, uint16_t channels, uint32_t rate, uint16_t bits,
                          const Bytes& extra) {
    // Bits are rounded up to whole bytes per sample: 12-bit stereo gives 2 * ((12 + 7) / 8) = 4
    // bytes a frame, and at 44100 Hz 176400 bytes a second.
    uint16_t align = uint16_t(channels * ((bits + 7) / 8));
    return fmt_fields(format_tag, channels, rate, rate * align, align, bits, extra);
}

WaveBytes& WaveBytes::data(const Bytes& samples, std::optional<uint32_t> size) {
    return chunk("data", samples, size);
}

Bytes WaveBytes::bytes() const {
    // Works on a copy, so the builder keeps its placeholder and can be added to and asked again.
    // With a 16-byte fmt and 10 data bytes the file is 12 + 24 + 18 = 54 bytes, and the size
    // filled in is 46.
    Bytes b = out;
    if (riff_size_at && *riff_size_at + 4 <= b.size()) {
        uint32_t size = uint32_t(b.size() - 8);
        for (int i = 0; i < 4; i++) b[*riff_size_at + i] = uint8_t(size >> (8 * i));
    }
    return b;
}

Bytes byte_ramp(size_t n, uint8_t first) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = uint8_t(first + i);
    return b;
}

Bytes chord_wave(uint32_t rate, double seconds, double amplitude) {
    size_t frames = size_t(seconds * rate);
    // One second's worth, repeated: the chord's period divides a second.
    WaveBytes second;
    for (size_t t = 0; t < frames && t < rate; t++) {
        second.le16(uint16_t(int16_t(amplitude * std::sin(2 * M_PI * 440.0 * double(t) / rate))));
        second.le16(uint16_t(int16_t(amplitude * std::sin(2 * M_PI * 660.0 * double(t) / rate))));
    }
    Bytes samples(frames * 4);
    // At 22050 Hz, 1.5 seconds need 132300 bytes, and the index wraps after the 88200 of the first
    // second. With no frames 'second' is empty, but the loop does not run, so there is no modulo
    // by zero.
    for (size_t i = 0; i < samples.size(); i++) samples[i] = second.out[i % second.out.size()];
    return WaveBytes().riff().fmt(1, 2, rate, 16).data(samples).bytes();
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/lurvik-test-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, terminated buffer; the folder's
    // real name is read back from it.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed: " + pattern);
    dir = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form reports a failed removal without throwing, since an exception leaving a
    // destructor would end the test program.
    std::filesystem::remove_all(dir, ec);
}

std::string TempDir::write(const std::string& name, const Bytes& bytes) const {
    std::string path = dir + "/" + name;
    if (!write_host_file(path, bytes)) throw std::runtime_error("cannot write " + path);
    return path;
}

std::string TempDir::write(const std::string& name, std::string_view text) const {
    return write(name, Bytes(text.begin(), text.end()));
}

std::string TempDir::mkdir(const std::string& name) const {
    std::string path = dir + "/" + name;
    std::filesystem::create_directories(path);
    return path;
}

bool write_host_file(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

Bytes read_host_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return {};
    Bytes bytes(size_t(f.tellg()));
    f.seekg(0);
    f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // Cuts the buffer to what was really read, in case the file shrank after its size was taken.
    bytes.resize(size_t(f.gcount()));
    return bytes;
}

int open_fd_count() {
    int n = 0;
    // The count includes ".", ".." and the descriptor opendir holds itself, so compare two calls
    // rather than reading one as an exact number.
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) n++;
        closedir(d);
    }
    return n;
}

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

long long process_io(const char* name) {
    int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[1024];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return -1;
    text[n] = 0;
    std::string key = std::string("\n") + name + ": ";
    // The newline put in front lets the first field match too, while the key's own newline ties
    // 'name' to the start of a line: "char" does not match inside "rchar".
    std::string all = std::string("\n") + text;
    size_t at = all.find(key);
    return at == std::string::npos ? -1 : std::atoll(all.c_str() + at + key.size());
}
