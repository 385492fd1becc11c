// Non-RIFF sound files through libsndfile, presented as 16-bit PCM WAVE files.
//
// libsndfile reads the descriptor through its virtual I/O with pread(2) at a
// position of its own, so the descriptor's offset stays where the plain reads
// expect it whether or not the file decodes.
//
// Its work is bounded whatever the bytes. The WAVE family (RIFF, RIFX, RF64,
// BW64) never reaches it: libsndfile 1.2.0 walks a LIST chunk of those
// containers (wavlike_subchunk_parse) round and round in its header buffer,
// with no I/O at all, when a sub-chunk's size wraps the count (0xFFFFFFF8).
// Every other parser is held to a budget of I/O calls and bytes, a few times
// the file's size, per pass over the file: past it every read comes back
// empty and every seek fails, so that a parser that goes round through its
// reads meets the end of the file. A waiting signal's way out is taken at
// each of its I/O calls, so decoding never holds one back.
//
// libmpg123, under libsndfile 1.2.0, reports a damaged MP3 stream on
// standard error ("Note: Illegal Audio-MPEG-Header ..."), and libsndfile has
// no way to quiet it: while libsndfile works, descriptor 2 is /dev/null.
#include "host/decoded_file.h"
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>
#include "host/run_exit.h"

namespace {

constexpr int HEADER_BYTES = 44;
constexpr int64_t RIFF_SIZE_MAX = 0xFFFFFFFF;
// Frames decoded at once: the run of presented bytes kept for the reads
// that follow, and the decoder's samples before the channels beyond the
// second are dropped (fewer frames for a file of many channels).
constexpr int RUN_FRAMES = 4096;
constexpr int SCRATCH_SAMPLES = 16384;

// A pass's budget (an open and the reads that follow it). Measured on
// two-minute stereo files: an MP3 of 2 MB takes 9,200 calls, a FLAC of 16 MB
// 5,200, Ogg Vorbis and Opus under 1,000; none reads more than its size and
// 80 kB. The budget leaves twenty times that.
constexpr int64_t BUDGET_CALLS = 65536;
constexpr int64_t BUDGET_CALLS_PER_BYTE_DIVISOR = 16;
constexpr int64_t BUDGET_BYTES = 1 << 20;
constexpr int64_t BUDGET_BYTES_PER_BYTE = 8;

// Standard error while libsndfile works: -1, or the real one's copy while
// descriptor 2 is /dev/null.
int stderr_copy = -1;

// The real standard error back; its copy is kept until that succeeds, so
// that the next call tries again rather than leave descriptor 2 on /dev/null.
void stderr_back() {
    if (stderr_copy < 0) return;
    int r;
    while ((r = dup2(stderr_copy, STDERR_FILENO)) < 0 && errno == EINTR) {}
    if (r < 0) return;
    close(stderr_copy);
    stderr_copy = -1;
}

// Descriptor 2 on /dev/null for the scope's life (left as it is where that
// cannot be done).
struct quiet_stderr {
    quiet_stderr() {
        if (stderr_copy >= 0) return;
        int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_fd < 0) return;
        stderr_copy = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (stderr_copy >= 0 && dup2(null_fd, STDERR_FILENO) < 0) {
            close(stderr_copy);
            stderr_copy = -1;
        }
        close(null_fd);
    }
    ~quiet_stderr() { stderr_back(); }
    quiet_stderr(const quiet_stderr&) = delete;
    quiet_stderr& operator=(const quiet_stderr&) = delete;
};

struct descriptor_io {
    int fd;
    sf_count_t pos = 0;
    sf_count_t length;
    // What the pass may still spend; below zero once spent.
    int64_t calls_left = 0, bytes_left = 0;
};

void new_budget(descriptor_io* io) {
    io->calls_left = BUDGET_CALLS + io->length / BUDGET_CALLS_PER_BYTE_DIVISOR;
    io->bytes_left = BUDGET_BYTES + io->length * BUDGET_BYTES_PER_BYTE;
}

bool spent(const descriptor_io* io) { return io->calls_left < 0 || io->bytes_left < 0; }

// One I/O call of the decoder: false once the budget is spent.
bool charge(descriptor_io* io) {
    if (exit_signal) {
        // The way out may have words for standard error.
        stderr_back();
        exit_poll();
    }
    io->calls_left--;
    return !spent(io);
}

sf_count_t io_length(void* user) { return static_cast<descriptor_io*>(user)->length; }

sf_count_t io_seek(sf_count_t offset, int whence, void* user) {
    auto* io = static_cast<descriptor_io*>(user);
    if (!charge(io)) return -1;
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? io->pos : io->length;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
    if (offset < -base) return -1;
    io->pos = base + offset;
    return io->pos;
}

sf_count_t io_read(void* ptr, sf_count_t count, void* user) {
    auto* io = static_cast<descriptor_io*>(user);
    if (!charge(io)) return 0;
    if (count > io->bytes_left) {
        count = io->bytes_left; // the last the pass may read
        io->bytes_left = -1;
    } else {
        io->bytes_left -= count;
    }
    sf_count_t done = 0;
    while (done < count) {
        ssize_t n = pread(io->fd, static_cast<char*>(ptr) + done, size_t(count - done), off_t(io->pos));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // the end, or an error: the decoder sees a short read
        done += n;
        io->pos += n;
    }
    return done;
}

sf_count_t io_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t io_tell(void* user) {
    auto* io = static_cast<descriptor_io*>(user);
    charge(io);
    return io->pos;
}

void put_le16(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put_le32(unsigned char* p, uint32_t v) {
    put_le16(p, v);
    put_le16(p + 2, v >> 16);
}

} // namespace

struct decoded_file {
    descriptor_io io;
    SNDFILE* sf = nullptr;
    int channels = 0;     // the decoder's
    int out_channels = 0; // presented: 1 or 2
    int block = 0;        // presented bytes per frame
    int64_t frames = 0;   // presented
    // Frames below 'readable' may still be asked of the decoder; from there
    // on it has given out (a cut or damaged file), and they read as zeros.
    int64_t readable = 0;
    int64_t next = 0; // the frame the decoder gives next; -1 when it could not be opened again
    unsigned char header[HEADER_BYTES];
    // The last frames decoded, as presented bytes: run_frames from run_first.
    std::vector<unsigned char> run;
    int64_t run_first = 0, run_frames = 0;
    std::vector<short> scratch;
};

namespace {

// The WAVE family's first four bytes: RIFF (the program's own), RIFX (the
// same, big-endian), RF64 and BW64 (64-bit sizes).
bool wave_family(int fd) {
    unsigned char head[4];
    ssize_t n;
    do n = pread(fd, head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
    if (n != 4) return false;
    for (const char* id : {"RIFF", "RIFX", "RF64", "BW64"})
        if (std::memcmp(head, id, 4) == 0) return true;
    return false;
}

void write_header(decoded_file* d, uint32_t rate) {
    unsigned char* h = d->header;
    uint32_t data = uint32_t(d->frames * d->block);
    std::memcpy(h, "RIFF", 4);
    put_le32(h + 4, data + HEADER_BYTES - 8);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_le32(h + 16, 16);
    put_le16(h + 20, 1); // PCM
    put_le16(h + 22, uint32_t(d->out_channels));
    put_le32(h + 24, rate);
    put_le32(h + 28, rate * uint32_t(d->block)); // as a 32-bit field holds it
    put_le16(h + 32, uint32_t(d->block));
    put_le16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put_le32(h + 40, data);
}

// Frames the decoder may give at once into the scratch buffer.
int64_t frames_per_read(const decoded_file* d) {
    return std::max<int64_t>(1, std::min<int64_t>(RUN_FRAMES, SCRATCH_SAMPLES / d->channels));
}

// A decoder over the file from its start, with the run's settings.
SNDFILE* open_decoder(descriptor_io* io, SF_INFO* info) {
    io->pos = 0;
    new_budget(io);
    *info = SF_INFO{};
    SF_VIRTUAL_IO vio = {io_length, io_seek, io_read, io_write, io_tell};
    SNDFILE* sf = sf_open_virtual(&vio, SFM_READ, info, io);
    // Float samples beyond full scale (lossy codecs' overshoot) clip rather
    // than wrap round.
    if (sf) sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return sf;
}

// Brings the decoder to 'frame' (below 'readable'). The bytes at a place
// must not depend on how it was reached, and libsndfile's seeks do not
// promise that: Vorbis may land a block off, and on a damaged MP3 a seek to
// the start still decodes with what the last pass left behind. So a decoder
// goes back only by being opened afresh, as for the first pass, and reaches
// a frame by decoding up to it. The program goes back only to its data's
// first byte (a repeat, a segment reload): one open per pass.
bool reach(decoded_file* d, int64_t frame) {
    if (d->next < 0 || frame < d->next) {
        if (d->sf) sf_close(d->sf);
        SF_INFO info;
        d->sf = open_decoder(&d->io, &info);
        // The same bytes give the same decoder; a file changed meanwhile
        // that no longer fits the buffers is read no further.
        if (!d->sf || spent(&d->io) || info.channels != d->channels) {
            if (d->sf) sf_close(d->sf);
            d->sf = nullptr;
            d->next = -1;
            d->readable = frame;
            return false;
        }
        d->next = 0;
    }
    while (d->next < frame) {
        int64_t want = std::min(frames_per_read(d), frame - d->next);
        sf_count_t got = sf_readf_short(d->sf, d->scratch.data(), sf_count_t(want));
        if (got < 0) got = 0;
        d->next += got;
        if (got < want) {
            d->readable = d->next;
            return false;
        }
    }
    return true;
}

// Decodes the frames from 'frame' on into the run; an empty run when the
// decoder has none there.
void decode_run(decoded_file* d, int64_t frame) {
    d->run_first = frame;
    d->run_frames = 0;
    if (frame >= d->readable || !reach(d, frame)) return;
    int64_t want = std::min(frames_per_read(d), d->readable - frame);
    sf_count_t got = sf_readf_short(d->sf, d->scratch.data(), sf_count_t(want));
    if (got < 0) got = 0;
    if (got < want) d->readable = frame + got;
    d->next = frame + got;
    unsigned char* out = d->run.data();
    for (sf_count_t i = 0; i < got; i++) {
        const short* in = d->scratch.data() + i * d->channels;
        for (int c = 0; c < d->out_channels; c++, out += 2) put_le16(out, uint16_t(in[c]));
    }
    d->run_frames = got;
}

} // namespace

decoded_file* decoded_open(int fd) {
    if (wave_family(fd)) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0) return nullptr;
    auto* d = new (std::nothrow) decoded_file{};
    if (!d) return nullptr;
    quiet_stderr quiet;
    d->io.fd = fd;
    d->io.length = sf_count_t(st.st_size);
    SF_INFO info;
    d->sf = open_decoder(&d->io, &info);
    // An open that spent its budget went round its parser: not decodable.
    if (!d->sf || spent(&d->io) || info.channels <= 0 || info.samplerate <= 0) {
        if (d->sf) sf_close(d->sf);
        delete d;
        return nullptr;
    }
    d->channels = info.channels;
    d->out_channels = std::min(info.channels, 2);
    d->block = d->out_channels * 2;
    try {
        d->run.resize(size_t(RUN_FRAMES) * size_t(d->block));
        d->scratch.resize(size_t(std::max(SCRATCH_SAMPLES, info.channels)));
    } catch (const std::bad_alloc&) {
        decoded_close(d);
        return nullptr;
    }
    int64_t most = (RIFF_SIZE_MAX - (HEADER_BYTES - 8)) / d->block;
    if (info.frames == SF_COUNT_MAX) {
        // libsndfile's word for a length the header does not give (a FLAC
        // written to a pipe, or whose encoder was killed, has 0 in its
        // STREAMINFO): the frames are counted by a pass of decoding, as far
        // as they fit the RIFF sizes. The pass's budget bounds its work.
        d->readable = most;
        d->next = 0;
        reach(d, most);
        d->frames = d->next;
    } else {
        d->frames = std::clamp<int64_t>(info.frames, 0, most);
    }
    d->readable = d->frames;
    write_header(d, uint32_t(info.samplerate));
    return d;
}

void decoded_close(decoded_file* d) {
    if (!d) return;
    if (d->sf) sf_close(d->sf);
    delete d;
}

int64_t decoded_size(const decoded_file* d) { return HEADER_BYTES + d->frames * d->block; }

size_t decoded_read(decoded_file* d, int64_t pos, unsigned char* out, size_t n) {
    int64_t size = decoded_size(d);
    if (pos < 0 || pos >= size) return 0;
    n = size_t(std::min<int64_t>(int64_t(n), size - pos));
    size_t done = 0;
    while (done < n) {
        int64_t at = pos + int64_t(done);
        if (at < HEADER_BYTES) {
            size_t take = std::min(n - done, size_t(HEADER_BYTES - at));
            std::memcpy(out + done, d->header + at, take);
            done += take;
            continue;
        }
        int64_t frame = (at - HEADER_BYTES) / d->block;
        if (frame < d->run_first || frame >= d->run_first + d->run_frames) {
            quiet_stderr quiet;
            decode_run(d, frame);
        }
        if (d->run_frames == 0) {
            // The decoder has given out: every frame from here on is silence.
            std::memset(out + done, 0, n - done);
            break;
        }
        int64_t from = at - HEADER_BYTES - d->run_first * d->block;
        size_t take = std::min(n - done, size_t(d->run_frames * d->block - from));
        std::memcpy(out + done, d->run.data() + from, take);
        done += take;
    }
    return n;
}
