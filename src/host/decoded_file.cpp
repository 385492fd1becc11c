// Sound files that the program cannot play as they are, through libsndfile,
// presented as 16-bit PCM WAVE files.
//
// libsndfile reads the descriptor through its virtual I/O with pread(2) at a
// position of its own, so the descriptor's offset stays where the plain reads
// expect it whether or not the file decodes.
//
// Its work is bounded whatever the bytes. libsndfile 1.2.0 walks a LIST
// chunk of the WAVE family (wavlike_subchunk_parse) round and round in its
// header buffer, with no I/O at all, when a sub-chunk's size wraps the count
// (0xFFFFFFF8). So a file of the WAVE family never reaches it as it is: the
// decoder is shown a view of it made of the "fmt " chunk and the samples
// alone (a RIFF or RIFX header, "fmt " as the file has it, "data" over the
// file's samples), with no other chunk to walk. Every parser is held to a
// budget of I/O calls and bytes, a few times the file's size, per pass over
// the file: past it every read comes back empty and every seek fails, so
// that a parser that goes round through its reads meets the end of the file.
// A waiting signal's way out is taken at each of its I/O calls, so decoding
// never holds one back.
//
// libmpg123, under libsndfile 1.2.0, reports a damaged MP3 stream on
// standard error ("Note: Illegal Audio-MPEG-Header ..."), and libsndfile has
// no way to quiet it: while libsndfile works, descriptor 2 is /dev/null.
#include "host/decoded_file.h"
#include "host/clock.h"
#include "host/hostfs.h"
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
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

// The most of a WAVE-family file read to decide how it is to be read: its
// head, the chunk headers up to the samples, and a "fmt " chunk of at most
// FMT_MOST bytes (WAVE_FORMAT_EXTENSIBLE's is 40).
constexpr int PEEK_BYTES = 4096;
constexpr int PEEK_CHUNKS = 64;
constexpr int FMT_MOST = 256;
constexpr int VIEW_HEAD_MOST = 12 + 8 + FMT_MOST + 8;

struct descriptor_io {
    int fd;
    sf_count_t pos = 0;
    sf_count_t length; // as the decoder sees it: the file's, or the view's
    // A view of a WAVE-family file: its first view_head_len bytes are
    // view_head, the rest are the file's from data_at on.
    unsigned char view_head[VIEW_HEAD_MOST];
    int view_head_len = 0;
    int64_t data_at = 0;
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
    if (io->view_head_len) {
        // A view ends where it says, whatever follows its samples.
        count = std::max<sf_count_t>(0, std::min(count, io->length - io->pos));
        if (io->pos < io->view_head_len) {
            done = std::min<sf_count_t>(count, io->view_head_len - io->pos);
            std::memcpy(ptr, io->view_head + io->pos, size_t(done));
            io->pos += done;
        }
    }
    while (done < count) {
        off_t at = off_t(io->pos - io->view_head_len + io->data_at);
        ssize_t n = pread(io->fd, static_cast<char*>(ptr) + done, size_t(count - done), at);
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
    // What the decoder said of the file, for decoded_describe.
    int format = 0, rate = 0;
    char family[5] = ""; // the WAVE family's identifier, for a view
    bool damage_told = false;
    unsigned char header[HEADER_BYTES];
    // The last frames decoded, as presented bytes: run_frames from run_first.
    std::vector<unsigned char> run;
    int64_t run_first = 0, run_frames = 0;
    std::vector<short> scratch;
};

namespace {

uint32_t get32(const unsigned char* p, bool big) {
    return big ? uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]
               : p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

uint16_t get16(const unsigned char* p, bool big) { return uint16_t(big ? p[0] << 8 | p[1] : p[0] | p[1] << 8); }

void put32(unsigned char* p, uint32_t v, bool big) {
    if (!big) return put_le32(p, v);
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (24 - 8 * i));
}

enum read_plan { AS_IT_IS, DECODE_FILE, DECODE_VIEW };

// How a file is read. Not of the WAVE family: through the decoder, if it
// decodes. Of it: as it is where the program plays it so, that is a "RIFF"
// file whose first "fmt " chunk is PCM (format tag 1) of 8 or 16 bits and
// any channels but none (src/wave refuses any other tag; src/pcm86 and
// src/softplay take any other sample size for 8 or 16 bits, refuse no
// channels, and read more than two their own way, which stays theirs). Any
// other, and a
// RIFX, RF64 or BW64 file ("not RIFF file" to the program), through the
// decoder's view of its "fmt " chunk and its samples, if it decodes. A file
// whose chunks do not lead to a "fmt " and a "data" chunk within PEEK_CHUNKS
// chunks is read as it is: the program has its own words for it. At most
// PEEK_BYTES and a few chunk headers are read, with pread.
read_plan plan_of(int fd, int64_t length, descriptor_io* io, char family[5]) {
    unsigned char peek[PEEK_BYTES];
    ssize_t got;
    do got = pread(fd, peek, sizeof peek, 0);
    while (got < 0 && errno == EINTR);
    if (got < 12) return DECODE_FILE;
    const char* ids[] = {"RIFF", "RIFX", "RF64", "BW64"};
    const char* id = nullptr;
    for (const char* i : ids)
        if (std::memcmp(peek, i, 4) == 0) id = i;
    if (!id) return DECODE_FILE;
    std::memcpy(family, id, 5);
    if (std::memcmp(peek + 8, "WAVE", 4) != 0) return AS_IT_IS;
    bool big = id == ids[1];
    bool riff = id == ids[0];
    int64_t ds64_data = -1;
    unsigned char fmt[FMT_MOST];
    uint32_t fmt_size = 0;
    bool fmt_seen = false;
    int64_t at = 12;
    for (int chunk = 0; chunk < PEEK_CHUNKS && at + 8 <= length; chunk++) {
        unsigned char h[8];
        if (at + 8 <= got) std::memcpy(h, peek + at, 8);
        else if (!host_pread_all(fd, at, h, 8)) break;
        uint32_t size = get32(h + 4, big);
        int64_t body = at + 8;
        if (std::memcmp(h, "ds64", 4) == 0 && !riff && !big && size >= 16) {
            unsigned char d[16];
            if (!host_pread_all(fd, body, d, 16)) break;
            ds64_data = int64_t(get32(d + 8, false)) | int64_t(get32(d + 12, false)) << 32;
        } else if (std::memcmp(h, "fmt ", 4) == 0 && !fmt_seen) {
            if (size < 16 || size > FMT_MOST || !host_pread_all(fd, body, fmt, size)) return AS_IT_IS;
            fmt_seen = true;
            fmt_size = size;
        } else if (std::memcmp(h, "data", 4) == 0) {
            if (!fmt_seen) return AS_IT_IS;
            uint16_t tag = get16(fmt, big), channels = get16(fmt + 2, big), bits = get16(fmt + 14, big);
            if (riff && tag == 1 && channels != 0 && (bits == 8 || bits == 16))
                return AS_IT_IS;
            int64_t data = size == 0xFFFFFFFF && ds64_data >= 0 ? ds64_data : int64_t(size);
            data = std::clamp<int64_t>(data, 0, length - body);
            // The view is a RIFF (RIFX: big-endian) file of the "fmt " chunk
            // as it stands and the samples, within 32-bit sizes.
            unsigned char* v = io->view_head;
            uint32_t padded_fmt = (fmt_size + 1) & ~1u;
            int head = int(12 + 8 + padded_fmt + 8);
            data = std::min<int64_t>(data, RIFF_SIZE_MAX - head);
            std::memcpy(v, big ? "RIFX" : "RIFF", 4);
            put32(v + 4, uint32_t(head - 8 + data), big);
            std::memcpy(v + 8, "WAVEfmt ", 8);
            put32(v + 16, fmt_size, big);
            std::memcpy(v + 20, fmt, fmt_size);
            v[20 + fmt_size] = 0;
            std::memcpy(v + 20 + padded_fmt, "data", 4);
            put32(v + 24 + padded_fmt, uint32_t(data), big);
            io->view_head_len = head;
            io->data_at = body;
            io->length = head + data;
            return DECODE_VIEW;
        }
        at = body + int64_t((uint64_t(size) + 1) & ~uint64_t(1));
    }
    return AS_IT_IS;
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
    struct stat st;
    if (fstat(fd, &st) != 0) return nullptr;
    auto* d = new (std::nothrow) decoded_file{};
    if (!d) return nullptr;
    d->io.fd = fd;
    d->io.length = sf_count_t(st.st_size);
    if (plan_of(fd, int64_t(st.st_size), &d->io, d->family) == AS_IT_IS) {
        delete d;
        return nullptr;
    }
    quiet_stderr quiet;
    SF_INFO info;
    d->sf = open_decoder(&d->io, &info);
    // An open that spent its budget went round its parser: not decodable.
    if (!d->sf || spent(&d->io) || info.channels <= 0 || info.samplerate <= 0) {
        if (d->sf) sf_close(d->sf);
        delete d;
        return nullptr;
    }
    d->format = info.format;
    d->rate = info.samplerate;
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

namespace {

// The decoder's name for the file's kind, short.
const char* kind_name(const decoded_file* d) {
    if (std::strcmp(d->family, "RIFF") == 0) return "WAVE";
    if (d->family[0]) return d->family;
    switch (d->format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC: return "FLAC";
    case SF_FORMAT_OGG:
        return (d->format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? "Opus" : "Ogg Vorbis";
    case SF_FORMAT_MPEG: return "MPEG audio";
    case SF_FORMAT_AIFF: return "AIFF";
    case SF_FORMAT_AU: return "AU";
    case SF_FORMAT_CAF: return "CAF";
    case SF_FORMAT_W64: return "Wave64";
    case SF_FORMAT_WAVEX: return "WAVE";
    default: return "sound file";
    }
}

// The samples' size where the file gives one; empty for a coded stream.
const char* sample_name(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return ", 8-bit";
    case SF_FORMAT_PCM_16: return ", 16-bit";
    case SF_FORMAT_PCM_24: return ", 24-bit";
    case SF_FORMAT_PCM_32: return ", 32-bit";
    case SF_FORMAT_FLOAT: return ", 32-bit float";
    case SF_FORMAT_DOUBLE: return ", 64-bit float";
    case SF_FORMAT_ULAW: return ", u-law";
    case SF_FORMAT_ALAW: return ", A-law";
    case SF_FORMAT_MPEG_LAYER_I: return ", layer I";
    case SF_FORMAT_MPEG_LAYER_II: return ", layer II";
    case SF_FORMAT_MPEG_LAYER_III: return ", layer III";
    default: return "";
    }
}

// m:ss, or h:mm:ss from an hour on, of 'frames' at the file's rate.
std::string time_of(const decoded_file* d, int64_t frames) { return host_clock_text(uint64_t(frames / d->rate)); }

} // namespace

std::string decoded_describe(const decoded_file* d) {
    std::string text = kind_name(d);
    text += ", " + std::to_string(d->rate) + " Hz, ";
    if (d->channels == 1) text += "mono";
    else if (d->channels == 2) text += "stereo";
    else text += std::to_string(d->channels) + " channels (the first two)";
    text += sample_name(d->format);
    text += ", " + time_of(d, d->frames);
    return text;
}

bool decoded_damage(decoded_file* d, std::string* at) {
    if (d->damage_told || d->readable >= d->frames) return false;
    d->damage_told = true;
    *at = time_of(d, d->readable);
    return true;
}
