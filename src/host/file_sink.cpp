// The file sink: stereo through libsndfile, in a row of host/formats.h and a
// sample type it takes.
//
// The file is opened here with open(2) and handed to libsndfile through its
// virtual I/O: libsndfile's small writes are gathered into 64 KiB blocks,
// every write's errno is kept (libsndfile's own error state stays clear after
// a short write), and the descriptor and the block stay at hand for the
// header's sizes when the process must die at once.
#include <fcntl.h>
#include <sndfile.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>
#include "host/audio_sink.h"
#include "host/outputs.h"
#include "host/run_exit.h"
#include "host/sink_kinds.h"
#include "sound/convert.h"

uint64_t sink_riff_max = 0xFFFFFFFFu;

namespace {

// What made the file, in the tags of a format that holds them.
constexpr const char* SOFTWARE = "lurvik " LURVIK_VERSION;

// Bytes per stereo frame of each sample type, for the die-now repair of a WAV.
constexpr off_t FRAME_BYTES[] = {4, 6, 8};

// libsndfile writes a few hundred bytes at a time (a pump's worth of frames,
// FLAC's and Ogg's pages): they are gathered into blocks of this size, so
// that a render makes few large writes. One file is open at a time.
constexpr size_t BLOCK = 64 * 1024;

struct file_io {
    int fd;
    bool wav;
    int err = 0; // errno of the first failed call, 0 when none
    off_t data_start = 0, fact_at = 0; // a WAV set aside: its chunks, for when it is taken up again
};

// What a signal handler may use: the open file's descriptor, the block
// gathered and not yet written (it belongs at 'block_at' in the file, where
// the descriptor stands until it is written), the frame's size and, for a
// WAV, where its samples start (0: not a WAV, or its header not written yet)
// and where its fact chunk's frame count is (0: none).
volatile sig_atomic_t open_fd = -1;
unsigned char block[BLOCK];
volatile size_t block_fill = 0;
volatile off_t block_at = 0;
volatile off_t frame_bytes = 4;
volatile off_t wav_data_start = 0;
volatile off_t wav_fact_at = 0;

uint32_t le32(const unsigned char* b) { return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24; }

// Where the data chunk's samples begin in a header being written at the
// file's start (0 when it is not found), and the fact chunk's frame count
// (0 when there is none: a PCM WAV has none, a float one has).
void find_wav_chunks(const unsigned char* head, size_t n) {
    if (n < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return;
    off_t fact = 0;
    for (size_t at = 12; at + 8 <= n;) {
        uint32_t size = le32(head + at + 4);
        if (std::memcmp(head + at, "fact", 4) == 0 && size >= 4) fact = off_t(at + 8);
        if (std::memcmp(head + at, "data", 4) == 0) {
            wav_fact_at = fact;
            wav_data_start = off_t(at + 8);
            return;
        }
        at += 8 + size_t(size) + (size & 1);
    }
}

// p[0..n) at the descriptor's place, whole, retrying EINTR; false with the
// errno in io->err.
bool write_all(file_io* io, const unsigned char* p, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = write(io->fd, p + done, n - done);
        if (r > 0) {
            done += size_t(r);
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else {
            if (!io->err) io->err = r < 0 ? errno : EIO;
            return false;
        }
    }
    return true;
}

// The block into the file. After a failure it is dropped (the sink has
// failed, and says so).
void flush_block(file_io* io) {
    size_t n = block_fill;
    if (n == 0) return;
    write_all(io, block, n);
    block_at = block_at + off_t(n);
    block_fill = 0;
}

sf_count_t io_length(void* user) {
    file_io* io = static_cast<file_io*>(user);
    flush_block(io);
    struct stat st;
    return fstat(io->fd, &st) == 0 ? sf_count_t(st.st_size) : -1;
}

sf_count_t io_seek(sf_count_t offset, int whence, void* user) {
    file_io* io = static_cast<file_io*>(user);
    flush_block(io);
    off_t r = lseek(io->fd, off_t(offset), whence);
    if (r < 0 && !io->err) io->err = errno;
    if (r >= 0) block_at = r;
    return r;
}

sf_count_t io_read(void* ptr, sf_count_t count, void* user) {
    file_io* io = static_cast<file_io*>(user);
    flush_block(io);
    ssize_t n;
    while ((n = read(io->fd, ptr, size_t(count))) < 0 && errno == EINTR) {}
    if (n > 0) block_at = block_at + off_t(n);
    return n < 0 ? 0 : n;
}

sf_count_t io_write(const void* ptr, sf_count_t count, void* user) {
    file_io* io = static_cast<file_io*>(user);
    const unsigned char* p = static_cast<const unsigned char*>(ptr);
    size_t n = size_t(count);
    // libsndfile writes a WAV header in one piece, at the start: where the
    // samples begin is read from it (the file may be open for writing only).
    if (io->wav && wav_data_start == 0 && block_at + off_t(block_fill) == 0) find_wav_chunks(p, n);
    if (block_fill + n > BLOCK) flush_block(io);
    if (n >= BLOCK) {
        if (!write_all(io, p, n)) return 0;
        block_at = block_at + off_t(n);
        return count;
    }
    // The bytes first, then the count: a signal's way out writes only what
    // the block holds whole.
    std::memcpy(block + block_fill, p, n);
    block_fill = block_fill + n;
    return count;
}

sf_count_t io_tell(void*) { return sf_count_t(block_at + off_t(block_fill)); }

SF_VIRTUAL_IO virtual_io = {io_length, io_seek, io_read, io_write, io_tell};

// The files registered as outputs by checks and creations since the last
// sink_forget_file.
std::vector<struct stat> registered;

void register_output(const struct stat& st, const std::string& path) {
    outputs_add(st.st_dev, st.st_ino, path);
    registered.push_back(st);
}

// A file being continued by a copy: the copy is made without a name
// (O_TMPFILE) and, once whole, linked under a short temporary name beside the
// file and renamed over it, at its close or on a signal's way out (linkat
// and rename are async-signal-safe); until then a process killed outright
// leaves the file as it was and nothing beside it. Fixed arrays: the handler
// reads them. 'continued_old' is the file copied, held locked until then.
char continued_proc[32];
char continued_temp[4096];
char continued_final[4096];
volatile sig_atomic_t continuing = 0; // 1: being copied; 2: whole
int continued_old = -1;

// A short name for a file in 'dir' that is not yet in its place, whatever
// the length of its final name.
std::string temp_name(const std::string& dir) {
    static unsigned count = 0;
    return dir + "/.lurvik-" + std::to_string(getpid()) + "-" + std::to_string(++count) + ".tmp";
}

// A new file in folder 'dir' without a name (O_TMPFILE), or where the file
// system has none, under a temporary name ('temp'); locked; -1 with errno.
int open_unnamed(const std::string& dir, std::string& temp) {
    temp.clear();
    int fd;
    while ((fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666)) < 0 && errno == EINTR) {}
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        temp = temp_name(dir);
        while ((fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)) < 0 && errno == EINTR) {}
        if (fd < 0) temp.clear();
    }
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {}
    return fd;
}

// The file 'fd' of open_unnamed under 'path': linked there when the name is
// free (EEXIST when it is not), else ('replace') renamed over what is there.
// Async-signal-safe with the names given as arrays.
bool give_name(const char* proc, const char* temp, bool named, const char* scratch, const char* path, bool replace) {
    if (named) {
        if (replace) return rename(temp, path) == 0;
        if (link(temp, path) != 0) return false;
        unlink(temp);
        return true;
    }
    if (!replace) return linkat(AT_FDCWD, proc, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0;
    if (linkat(AT_FDCWD, proc, AT_FDCWD, scratch, AT_SYMLINK_FOLLOW) != 0) return false;
    if (rename(scratch, path) == 0) return true;
    int e = errno;
    unlink(scratch);
    errno = e;
    return false;
}

std::string parent_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The RIFF and data sizes (and a fact chunk's frame count) from the file's
// length: every whole frame after the header is data. pwrite and fstat only,
// for the signal handler's sake.
void fix_wav_sizes(int fd, off_t data_start) {
    struct stat st;
    if (fstat(fd, &st) != 0) return;
    uint64_t data = st.st_size > data_start ? uint64_t(st.st_size - data_start) : 0;
    uint64_t frame = uint64_t(frame_bytes);
    data -= data % frame;
    uint64_t riff_max = sink_riff_max;
    if (uint64_t(data_start) - 8 + data > riff_max) data = (riff_max - (uint64_t(data_start) - 8)) / frame * frame;
    uint32_t sizes[3] = {uint32_t(uint64_t(data_start) - 8 + data), uint32_t(data), uint32_t(data / frame)};
    off_t at[3] = {4, data_start - 4, wav_fact_at};
    for (int i = 0; i < (wav_fact_at ? 3 : 2); i++) {
        unsigned char b[4] = {uint8_t(sizes[i]), uint8_t(sizes[i] >> 8), uint8_t(sizes[i] >> 16), uint8_t(sizes[i] >> 24)};
        if (pwrite(fd, b, 4, at[i]) != 4) return;
    }
}

// Reported once per file; nothing more is written to it.
void fail(audio_sink& s, int err) {
    if (s.failed) return;
    s.failed = true;
    output_error(s.path.c_str(), err ? err : EIO);
}

void fail_text(audio_sink& s, const char* reason) {
    if (s.failed) return;
    s.failed = true;
    output_error_text(s.path.c_str(), reason);
}

// A write or header update that came back short or with an error.
void check(audio_sink& s, bool ok) {
    file_io* io = static_cast<file_io*>(s.file_io);
    if (io->err) return fail(s, io->err);
    if (int e = sf_error(static_cast<SNDFILE*>(s.file))) return fail_text(s, sf_error_number(e));
    if (!ok) fail(s, EIO);
}

void close_file(audio_sink& s, bool play_out);

} // namespace


bool sink_check_file(const std::string& path, bool& exists, std::string& error) {
    struct stat st;
    exists = stat(path.c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode)) {
            error = path + " is a folder (a name ending in / makes one file per input in it)";
            return false;
        }
        if (const char* other = outputs_match(st)) {
            error = path + " is already an output of this run (" + other + ")";
            return false;
        }
        if (access(path.c_str(), W_OK) != 0) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        register_output(st, path);
        return true;
    }
    if (errno != ENOENT) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string dir = parent_of(path);
    int e = 0;
    if (stat(dir.c_str(), &st) != 0) e = errno;
    else if (!S_ISDIR(st.st_mode)) e = ENOTDIR;
    else if (access(dir.c_str(), W_OK | X_OK) != 0) e = errno;
    if (e) {
        error = "cannot create " + path + ": " + std::strerror(e);
        return false;
    }
    return true;
}

bool sink_check_folder(const std::string& path, std::string& error) {
    struct stat st;
    int e = 0;
    if (stat(path.c_str(), &st) != 0) e = errno;
    else if (!S_ISDIR(st.st_mode)) e = ENOTDIR;
    else if (access(path.c_str(), W_OK | X_OK) != 0) e = errno;
    if (e) error = "cannot make files in " + path + ": " + std::strerror(e);
    return e == 0;
}

namespace {

// The sample type a file is stored in: the lossy formats encode floats;
// the others take the type asked for, when the row has it.
bool stored_type(const sink_file_options& o, sample_type& t, std::string& error) {
    if (!o.format) {
        error = "no sound format";
        return false;
    }
    if (!(o.format->sample_types & SAMPLE_BIT(o.type))) {
        error = std::string("a ") + o.format->prefix + " file takes no " + sample_type_word(o.type) + "-bit samples";
        return false;
    }
    t = o.format->lossy ? SAMPLE_32F : o.type;
    return true;
}

// libsndfile's format for the file: the row's container and subtype.
int sf_format_of(const sink_file_options& o) { return o.format->container | o.format->subtype[o.type]; }

// Where the samples begin and the fact chunk is, read from the header of a
// WAV opened to be written on (libsndfile reads it, and writes it last).
void read_wav_chunks(int fd) {
    unsigned char head[4096];
    ssize_t n = pread(fd, head, sizeof head, 0);
    if (n > 0) find_wav_chunks(head, size_t(n));
}

// libsndfile over 'fd', open for writing ('mode' SFM_WRITE: a new file) or
// for writing on (SFM_RDWR: a WAV of this run's, written on at its end),
// registered as the output 'path'; false with the reason in 'error' ('fd'
// closed then).
bool open_on(audio_sink& s, int fd, const std::string& path, int rate, const sink_file_options& o, int mode,
             std::string& error) {
    sample_type type = o.format->lossy ? SAMPLE_32F : o.type;
    struct stat st;
    if (fstat(fd, &st) == 0) register_output(st, path);
    file_io* io = new file_io{fd, o.format->repairable};
    SF_INFO info{};
    if (mode == SFM_WRITE) {
        info.samplerate = rate;
        info.channels = 2;
        info.format = sf_format_of(o);
    }
    wav_data_start = 0;
    wav_fact_at = 0;
    block_fill = 0;
    block_at = 0;
    frame_bytes = FRAME_BYTES[type];
    SNDFILE* f = sf_open_virtual(&virtual_io, mode, &info, io);
    if (f && mode == SFM_RDWR) {
        const char* why = nullptr;
        if (info.channels != 2 || info.samplerate != rate || info.format != sf_format_of(o))
            why = "is no longer a file of this run's format";
        else if (sf_seek(f, 0, SEEK_END | SFM_WRITE) < 0)
            why = "cannot be written on";
        if (why) {
            error = why;
            sf_close(f);
            f = nullptr;
        } else {
            read_wav_chunks(fd);
        }
    } else if (!f) {
        error = io->err ? std::strerror(io->err) : sf_strerror(nullptr);
    }
    if (!f) {
        close(fd);
        delete io;
        wav_data_start = 0;
        wav_fact_at = 0;
        return false;
    }
    if (o.format->tags) {
        // libsndfile adds its own name to the software's. Its ID3 writer has
        // no frame for the software: an MP3 names it in its comment, where
        // encoders put theirs.
        int r = o.title.empty() ? 0 : sf_set_string(f, SF_STR_TITLE, o.title.c_str());
        if (r == 0) r = sf_set_string(f, SF_STR_SOFTWARE, SOFTWARE);
        if (r == 0 && o.format->container == SF_FORMAT_MPEG) r = sf_set_string(f, SF_STR_COMMENT, SOFTWARE);
        if (r != 0) {
            error = std::string("the tags: ") + sf_error_number(r);
            sf_close(f);
            close(fd);
            delete io;
            return false;
        }
    }
    // A FLAC's header waits for the first frames otherwise: the file takes
    // its name with a header that libsndfile reads. (The lossy formats'
    // headers cannot be written early so; their first frames follow at once.)
    if (mode == SFM_WRITE && o.format->container == SF_FORMAT_FLAC) sf_command(f, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    s = audio_sink{};
    s.kind = SINK_FILE;
    s.rate = rate;
    s.file = f;
    s.file_io = io;
    s.file_type = type;
    s.path = path;
    // A WAV's sizes are 32 bits: it takes frames up to the RIFF size's most.
    if (io->wav && wav_data_start > 0) {
        uint64_t head = uint64_t(wav_data_start) - 8, frame = uint64_t(frame_bytes);
        uint64_t most = sink_riff_max > head ? (sink_riff_max - head) / frame : 0;
        uint64_t have = mode == SFM_RDWR ? uint64_t(info.frames) : 0;
        s.room = most > have ? most - have : 0;
    }
    open_fd = fd;
    if (io->err) {
        fail(s, io->err);
    }
    return true;
}

// Drops a file open_on began, reporting nothing (it never took its name).
void abandon(audio_sink& s) {
    file_io* io = static_cast<file_io*>(s.file_io);
    block_fill = 0;
    sf_close(static_cast<SNDFILE*>(s.file));
    block_fill = 0;
    open_fd = -1;
    wav_data_start = 0;
    wav_fact_at = 0;
    close(io->fd);
    delete io;
    s = audio_sink{};
}

// What a file holds, read back in its stored type and written as it is (a
// lossy format's decoded floats are encoded again: the copy is not exact).
bool copy_frames(audio_sink& s, SNDFILE* in);

// The file at 'path' opened (without following a link) and locked, to be
// replaced or continued; -1 with the reason in 'error' ('busy': another
// process holds it).
int open_locked(const std::string& path, int flags, std::string& error) {
    int fd;
    while ((fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC)) < 0 && errno == EINTR) {}
    if (fd < 0) {
        error = errno == ELOOP ? "a symbolic link is there: not written through" : std::strerror(errno);
        return -1;
    }
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        error = errno == EWOULDBLOCK ? "another process is writing it" : std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

// The old way, for a special file (a device) or a name in a folder this
// process cannot make files in: the file written where it is.
bool open_in_place(audio_sink& s, const std::string& path, int rate, const sink_file_options& o, std::string& error) {
    int fd;
    while ((fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666)) < 0 && errno == EINTR) {}
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error = errno == EWOULDBLOCK ? "another process is writing it" : std::strerror(errno);
            close(fd);
            return false;
        }
        if (ftruncate(fd, 0) != 0) {
            error = std::strerror(errno);
            close(fd);
            return false;
        }
    }
    return open_on(s, fd, path, rate, o, SFM_WRITE, error);
}

} // namespace

bool sink_open_file(audio_sink& s, const std::string& path, int rate, const sink_file_options& o, std::string& error) {
    sample_type type;
    if (!stored_type(o, type, error)) return false;
    struct stat st;
    int old = -1;
    if (lstat(path.c_str(), &st) == 0) {
        bool plain = S_ISREG(st.st_mode);
        if (o.in_folder && S_ISLNK(st.st_mode)) {
            error = "a symbolic link is there: not written through";
            return false;
        }
        if (o.in_folder && !plain) {
            error = "something other than a plain file is there";
            return false;
        }
        // A name the user gave may be a link, or a device: written where it leads.
        if (!plain) return open_in_place(s, path, rate, o, error);
        old = open_locked(path, O_RDONLY, error);
        if (old < 0) return false;
    } else if (errno != ENOENT) {
        error = std::strerror(errno);
        return false;
    }
    std::string dir = parent_of(path), temp;
    int fd = open_unnamed(dir, temp);
    if (fd < 0) {
        int e = errno;
        if (old >= 0) close(old);
        if (!o.in_folder && old >= 0) return open_in_place(s, path, rate, o, error);
        error = std::strerror(e);
        return false;
    }
    if (!open_on(s, fd, path, rate, o, SFM_WRITE, error)) {
        if (!temp.empty()) unlink(temp.c_str());
        if (old >= 0) close(old);
        return false;
    }
    // The header reaches the file before the file takes its name.
    file_io* io = static_cast<file_io*>(s.file_io);
    flush_block(io);
    char proc[32];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    std::string scratch = temp_name(dir);
    bool named = !io->err && give_name(proc, temp.c_str(), !temp.empty(), scratch.c_str(), path.c_str(), old >= 0);
    if (!named) {
        int e = io->err ? io->err : errno;
        error = e == EEXIST ? "another process made it meanwhile" : std::strerror(e);
        if (!temp.empty()) unlink(temp.c_str());
        abandon(s);
    }
    if (old >= 0) close(old);
    return named;
}

bool sink_continue_file(audio_sink& s, const std::string& path, int rate, const sink_file_options& o, std::string& error) {
    sample_type type;
    if (!stored_type(o, type, error)) return false;
    bool wav = o.format->container == SF_FORMAT_WAV;
    int old = open_locked(path, wav ? O_RDWR : O_RDONLY, error);
    if (old < 0) return false;
    struct stat st;
    if (fstat(old, &st) != 0 || !outputs_match(st)) {
        error = "another process replaced it";
        close(old);
        return false;
    }
    if (wav) return open_on(s, old, path, rate, o, SFM_RDWR, error);
    SF_INFO have{};
    SNDFILE* in = sf_open_fd(old, SFM_READ, &have, 0);
    if (!in) {
        error = std::string("cannot be read back: ") + sf_strerror(nullptr);
        close(old);
        return false;
    }
    if (have.channels != 2 || have.samplerate != rate || have.format != sf_format_of(o)) {
        error = "is no longer a file of this run's format";
        sf_close(in);
        close(old);
        return false;
    }
    std::string dir = parent_of(path), temp;
    std::string scratch = temp_name(dir);
    int fd = open_unnamed(dir, temp);
    // The copy keeps the file's permissions.
    if (fd >= 0 && fchmod(fd, st.st_mode & 07777) != 0) {
        int e = errno;
        close(fd);
        if (!temp.empty()) unlink(temp.c_str());
        errno = e;
        fd = -1;
    }
    const std::string& second = temp.empty() ? scratch : temp;
    if (fd < 0 || second.size() >= sizeof continued_temp || path.size() >= sizeof continued_final) {
        error = std::strerror(fd < 0 ? errno : ENAMETOOLONG);
        if (fd >= 0) close(fd);
        if (!temp.empty()) unlink(temp.c_str());
        sf_close(in);
        close(old);
        return false;
    }
    // An empty name: the copy has a name of its own ('temp'), renamed at the close.
    continued_proc[0] = 0;
    if (temp.empty()) std::snprintf(continued_proc, sizeof continued_proc, "/proc/self/fd/%d", fd);
    std::memcpy(continued_temp, second.c_str(), second.size() + 1);
    std::memcpy(continued_final, path.c_str(), path.size() + 1);
    continued_old = old;
    continuing = 1; // until the copy is whole, a way out leaves the file as it is
    if (!open_on(s, fd, path, rate, o, SFM_WRITE, error)) {
        if (!temp.empty()) unlink(continued_temp);
        continuing = 0;
        continued_old = -1;
        sf_close(in);
        close(old);
        return false;
    }
    s.copy = true;
    // A write that fails here ends the run (host/run_exit.h): the close
    // then drops the copy and the file stays as it was.
    bool read_ok = copy_frames(s, in);
    int read_error = sf_error(in);
    sf_close(in);
    if (!read_ok || read_error != 0) {
        error = std::string("cannot be read back: ") + sf_error_number(read_error);
        close_file(s, false);
        s = audio_sink{};
        return false;
    }
    continuing = 2;
    return true;
}

namespace {

// Every half second of sound: the header's sizes, for a process killed
// outright. Half, so that with the write that comes before the next update
// (a pump's worth, milliseconds) the header never lags a second.
void keep_header(audio_sink& s) {
    if (s.frames - s.header_frames >= uint64_t(s.rate) / 2) {
        s.header_frames = s.frames;
        sf_command(static_cast<SNDFILE*>(s.file), SFC_UPDATE_HEADER_NOW, nullptr, 0);
        check(s, true);
    }
}

// 'count' frames in the stored type: int16_t, int32_t (24-bit values in its
// top three bytes, as libsndfile takes them) or float (full scale 1.0).
void write_stored(audio_sink& s, const void* frames, size_t count) {
    if (s.failed || count == 0) return;
    bool full = count > s.room;
    if (full) count = size_t(s.room);
    s.room -= count;
    SNDFILE* f = static_cast<SNDFILE*>(s.file);
    sf_count_t n = sf_count_t(count), done = 0;
    switch (s.file_type) {
    case SAMPLE_16: done = sf_writef_short(f, static_cast<const int16_t*>(frames), n); break;
    case SAMPLE_24: done = sf_writef_int(f, static_cast<const int32_t*>(frames), n); break;
    case SAMPLE_32F: done = sf_writef_float(f, static_cast<const float*>(frames), n); break;
    }
    check(s, done == n);
    if (!s.failed && static_cast<file_io*>(s.file_io)->wav) keep_header(s);
    // Past its 4 GiB a WAV's sizes would wrap round: the render ends here.
    if (full) fail_text(s, "a WAV file holds 4 GiB at most: the sound ends there (a FLAC file holds more)");
}

bool copy_frames(audio_sink& s, SNDFILE* in) {
    constexpr sf_count_t PIECE = 4096;
    std::vector<int32_t> ints(2 * PIECE);
    std::vector<int16_t> shorts(2 * PIECE);
    std::vector<float> floats(2 * PIECE);
    for (;;) {
        sf_count_t n = 0;
        const void* p = nullptr;
        switch (s.file_type) {
        case SAMPLE_16: n = sf_readf_short(in, shorts.data(), PIECE); p = shorts.data(); break;
        case SAMPLE_24: n = sf_readf_int(in, ints.data(), PIECE); p = ints.data(); break;
        case SAMPLE_32F: n = sf_readf_float(in, floats.data(), PIECE); p = floats.data(); break;
        }
        if (n <= 0) return n == 0;
        s.frames += uint64_t(n);
        write_stored(s, p, size_t(n));
    }
}

} // namespace

namespace {

void file_write(audio_sink& s, const float* samples, size_t count) {
    if (s.failed) return;
    static std::vector<int16_t> shorts;
    static std::vector<int32_t> ints;
    static std::vector<float> floats;
    size_t n = 2 * count;
    switch (s.file_type) {
    case SAMPLE_16:
        shorts.resize(n);
        sound_to_int16(samples, n, shorts.data());
        return write_stored(s, shorts.data(), count);
    case SAMPLE_24:
        // libsndfile takes 24-bit samples in the top three bytes of an int.
        ints.resize(n);
        sound_to_int24(samples, n, ints.data());
        for (int32_t& v : ints) v = int32_t(uint32_t(v) << 8);
        return write_stored(s, ints.data(), count);
    case SAMPLE_32F:
        floats.resize(n);
        sound_to_float(samples, n, floats.data());
        return write_stored(s, floats.data(), count);
    }
}

void close_file(audio_sink& s, bool) {
    file_io* io = static_cast<file_io*>(s.file_io);
    if (!io) return;
    int fd = io->fd;
    bool wav = io->wav;
    flush_block(io);
    off_t data_start = wav_data_start;
    if (s.failed && wav && data_start > 0) {
        // A write that failed half-way may have left part of a frame.
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_size > data_start) {
            off_t whole = data_start + (st.st_size - data_start) / frame_bytes * frame_bytes;
            if (whole != st.st_size && ftruncate(fd, whole) != 0) {}
        }
    }
    int r = sf_close(static_cast<SNDFILE*>(s.file));
    s.file = nullptr;
    // libsndfile's last header (or a FLAC's last frames) may still be in the block.
    flush_block(io);
    if (io->err) fail(s, io->err);
    else if (r != 0) fail_text(s, sf_error_number(r));
    // After a failure libsndfile's own last header may be short of the frames
    // that did reach the file.
    if (s.failed && wav && data_start > 0) fix_wav_sizes(fd, data_start);
    open_fd = -1;
    wav_data_start = 0;
    wav_fact_at = 0;
    s.file_io = nullptr;
    if (s.copy) {
        // The copy takes the file's place once it holds all of it; a copy
        // without a name goes with its descriptor.
        bool whole = continuing == 2, named = continued_proc[0] == 0;
        continuing = 0;
        if (whole && !give_name(continued_proc, continued_temp, named, continued_temp, continued_final, true))
            fail(s, errno);
        else if (!whole && named)
            unlink(continued_temp);
        if (continued_old >= 0) close(continued_old);
        continued_old = -1;
        s.copy = false;
    }
    // Linux frees the descriptor even when close says EINTR: not a failure.
    if (close(fd) != 0 && errno != EINTR) fail(s, errno);
    delete io;
}

// Async-signal-safe (pwrite, fstat, linkat, rename, unlink): the block
// written where it belongs (again, if a flush was cut short: the same bytes),
// a WAV's sizes set from the file's length, and a whole copy of a file being
// continued put in its place (one not yet whole goes with the process).
void file_die_now() {
    int fd = open_fd;
    if (fd >= 0 && block_fill > 0 && pwrite(fd, block, block_fill, block_at) < 0) {}
    if (fd >= 0 && wav_data_start > 0) fix_wav_sizes(fd, wav_data_start);
    bool named = continued_proc[0] == 0;
    if (continuing == 2) give_name(continued_proc, continued_temp, named, continued_temp, continued_final, true);
    else if (continuing == 1 && named) unlink(continued_temp);
    continuing = 0;
}

} // namespace

const sink_ops FILE_SINK_OPS = {file_write, sink_no_pace, sink_no_hold, sink_no_clear, close_file, file_die_now};

void sink_park_file(audio_sink& s) {
    file_io* io = static_cast<file_io*>(s.file_io);
    if (io->wav) {
        // Its header whole while it waits: a signal's way out repairs only
        // the file being written.
        io->data_start = wav_data_start;
        io->fact_at = wav_fact_at;
        s.header_frames = s.frames;
        if (!s.failed) sf_command(static_cast<SNDFILE*>(s.file), SFC_UPDATE_HEADER_NOW, nullptr, 0);
    }
    flush_block(io);
    check(s, true);
    open_fd = -1;
    wav_data_start = 0;
    wav_fact_at = 0;
}

void sink_resume_file(audio_sink& s) {
    file_io* io = static_cast<file_io*>(s.file_io);
    block_fill = 0;
    block_at = lseek(io->fd, 0, SEEK_CUR);
    frame_bytes = FRAME_BYTES[s.file_type];
    wav_data_start = io->data_start;
    wav_fact_at = io->fact_at;
    open_fd = io->fd;
}

void sink_forget_file() {
    for (const struct stat& st : registered) outputs_remove(st.st_dev, st.st_ino);
    registered.clear();
}

bool sink_file_is_open() { return open_fd >= 0; }
