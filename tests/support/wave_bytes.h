// Test fixtures: WAVE file bytes built piece by piece, and temporary folders.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Appends pieces of a RIFF/WAVE file in order. Sizes are written as given, so a
// fixture can lie about them; riff() without a size leaves a placeholder that
// bytes() fills with the real length - 8.
//
//   Bytes b = WaveBytes().riff().fmt(1, 2, 44100, 16).data(Bytes(10, 0)).bytes();
struct WaveBytes {
    WaveBytes& raw(std::string_view text);               // the bytes of 'text', no terminator
    WaveBytes& raw(std::initializer_list<uint8_t> bytes);
    WaveBytes& raw(const Bytes& bytes);
    WaveBytes& le16(uint16_t value);
    WaveBytes& le32(uint32_t value);

    // "RIFF", the size (the file's length - 8 when not given), "WAVE".
    WaveBytes& riff(std::optional<uint32_t> size = std::nullopt);
    // 'id' as given (any length, so a 3-byte or LF id can be built), then the
    // size (body.size() when not given), the body, and a pad byte when 'pad'
    // is set and the body's length is odd.
    WaveBytes& chunk(std::string_view id, const Bytes& body,
                     std::optional<uint32_t> size = std::nullopt, bool pad = true);
    // A 16-byte fmt chunk; AvgBytePerSec and BlockAlign follow from the other
    // fields. 'extra' is appended to the body (18-byte fmt: extra = {0, 0}).
    WaveBytes& fmt(uint16_t format_tag, uint16_t channels, uint32_t rate, uint16_t bits,
                   const Bytes& extra = {});
    // A fmt chunk with every field given.
    WaveBytes& fmt_fields(uint16_t format_tag, uint16_t channels, uint32_t rate,
                          uint32_t avg_bytes, uint16_t block_align, uint16_t bits,
                          const Bytes& extra = {});
    WaveBytes& data(const Bytes& samples, std::optional<uint32_t> size = std::nullopt);

    Bytes bytes() const; // the file, with the RIFF size filled in if left open
    size_t size() const { return out.size(); }

    Bytes out;
    std::optional<size_t> riff_size_at; // offset of a RIFF size to fill in
};

// A 16-bit stereo WAVE file of 'seconds' at 'rate': 440 Hz left and 660 Hz
// right at 'amplitude' (of 32767), never constant; the chord the benchmarks
// play (bench/callgrind_figures.sh makes the same with sox).
Bytes chord_wave(uint32_t rate, double seconds, double amplitude);

// Body bytes: 'n' bytes counting up from 'first' (mod 256).
Bytes byte_ramp(size_t n, uint8_t first = 0);

// A fresh folder under TMPDIR (or /tmp), removed with everything in it when
// the object goes away.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return dir; }
    // Writes 'bytes' to 'name' (may contain "/" for a sub-folder that exists)
    // and returns the full host path.
    std::string write(const std::string& name, const Bytes& bytes) const;
    std::string write(const std::string& name, std::string_view text) const;
    std::string mkdir(const std::string& name) const; // returns the full host path

    std::string dir;
};

// Writes 'bytes' to the host path 'path'; false when it cannot.
bool write_host_file(const std::string& path, const Bytes& bytes);
// The whole contents of a host file (empty when it cannot be read).
Bytes read_host_file(const std::string& path);
// The names in host folder 'dir', "." and ".." left out (empty when it cannot be read).
std::set<std::string> names_in(const std::string& dir);
// How many file descriptors this process has open: a routine that leaves a
// file open shows as a difference.
int open_fd_count();
// Field 'name' ("syscr", "syscw", "wchar", ...) of this process's I/O counts
// (/proc/self/io), or -1 when the kernel does not give it. Read with one
// read() of its own, the same for every sample.
long long process_io(const char* name);
