// Buffered binary file streams over host descriptors, and memory streams.
#include "platform/dosfile.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "host/decoded_file.h"
#include "host/hostfs.h"
#include "host/outputs.h"
#include "host/program_events.h"
#include "platform/console.h"
#include "platform/dosdir.h"

static bool decoding = true;
static bool info_mode = false;

void dos_set_decoding(bool on) { decoding = on; }
void dos_set_info_mode(bool on) { info_mode = on; }
bool dos_decoding() { return decoding; }

static dos_file* new_stream(int fd, unsigned char* buffer, size_t size, bool own) {
    dos_file* f = new dos_file{};
    f->fd = fd;
    f->buffer = buffer;
    f->buffer_size = size;
    f->own_buffer = own;
    f->ptr = f->end = buffer;
    f->allocated = true;
    return f;
}

dos_file* dos_fopen(const char* path, const char* mode) {
    if (!path || !mode || mode[0] != 'r' || strchr(mode, '+')) return nullptr;
    std::string host;
    if (!dos_path_to_host(path, &host)) return nullptr;
    // Only regular files are read: DOS opens no folder, and a FIFO or a device
    // would block or misbehave. The kind is asked first, so that none is even
    // opened; the open itself cannot block (O_NONBLOCK) and the descriptor's
    // own kind decides, whatever came between.
    if (host_kind(host) != HOST_FILE) return nullptr;
    int fd;
    do fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    struct stat st;
    int fl;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (fl = fcntl(fd, F_GETFL)) < 0 ||
        fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    // A file the run writes is never read back as an input.
    if (outputs_match(st)) {
        dos_eprintf("lurvik: %s: not read: it is the output file\n", path);
        close(fd);
        return nullptr;
    }
    // The report (/i) is of the file as the program reads it; a person at a
    // terminal is told what a play would decode.
    bool tell = info_mode && isatty(STDERR_FILENO);
    decoded_file* decoded = decoding && (!info_mode || tell) ? decoded_open(fd) : nullptr;
    if (decoded && info_mode) {
        dos_eprintf("lurvik: %s would play decoded: %s\n", path, decoded_describe(decoded).c_str());
        decoded_close(decoded);
        decoded = nullptr;
    }
    auto* buffer = static_cast<unsigned char*>(malloc(DOS_DEFAULT_BUFFER));
    char* name = decoded ? strdup(path) : nullptr;
    if (!buffer || (decoded && !name)) {
        free(buffer);
        free(name);
        decoded_close(decoded);
        close(fd);
        return nullptr;
    }
    program_file_opened(path, host, fd, decoded, st);
    dos_file* f = new_stream(fd, buffer, DOS_DEFAULT_BUFFER, true);
    f->decoded = decoded;
    f->decoded_name = name;
    return f;
}

dos_file* dos_fmemopen(const void* bytes, size_t n) {
    auto* copy = static_cast<unsigned char*>(malloc(n ? n : 1));
    if (!copy) return nullptr;
    if (n) memcpy(copy, bytes, n);
    dos_file* f = new_stream(-1, copy, n, true);
    f->end = copy + n;
    return f;
}

int dos_fclose(dos_file* f) {
    if (!f) return -1;
    int status = 0;
    decoded_close(f->decoded);
    f->decoded = nullptr;
    free(f->decoded_name);
    f->decoded_name = nullptr;
    if (f->fd >= 0 && close(f->fd) != 0) status = -1;
    f->fd = -1;
    if (f->own_buffer) free(f->buffer);
    f->buffer = f->ptr = f->end = nullptr;
    f->own_buffer = false;
    if (f->allocated) delete f;
    return status;
}

// A memory stream made by hand may leave 'buffer' unset: its bytes start at 'ptr'.
static void memory_base(dos_file* f) {
    if (!f->buffer) f->buffer = f->ptr;
}

int64_t dos_ftell(dos_file* f) {
    if (f->fd < 0) memory_base(f);
    return f->buffer_pos + (f->ptr - f->buffer);
}

int dos_setvbuf(dos_file* f, char* buffer, size_t size) {
    if (size == 0) return -1;
    if (f->fd < 0) return 0; // a memory stream reads its bytes in place
    // Switching buffers keeps the position: the unread bytes are read again.
    int64_t pos = dos_ftell(f);
    if (!f->decoded && f->ptr != f->end && lseek(f->fd, pos, SEEK_SET) < 0) return -1;
    auto* fresh = reinterpret_cast<unsigned char*>(buffer);
    bool own = false;
    if (!fresh) {
        fresh = static_cast<unsigned char*>(malloc(size));
        if (!fresh) return -1;
        own = true;
    }
    if (f->own_buffer) free(f->buffer);
    f->buffer = f->ptr = f->end = fresh;
    f->buffer_size = size;
    f->own_buffer = own;
    f->buffer_pos = pos;
    return 0;
}

int dos_fill(dos_file* f) {
    if (f->fd < 0) {
        f->flags |= DOS_EOF_FLAG;
        return -1;
    }
    // A reader that goes on past the end (a data chunk that claims more than
    // the file holds) calls here once per byte: the host is not asked again.
    if (f->stuck) return -1;
    // The descriptor stands at buffer_pos + (end - buffer): read straight on.
    // A decoded file is asked for the bytes at that position.
    f->buffer_pos += f->end - f->buffer;
    f->ptr = f->end = f->buffer;
    ssize_t n;
    if (f->decoded) {
        n = ssize_t(decoded_read(f->decoded, f->buffer_pos, f->buffer, f->buffer_size));
        std::string at;
        if (decoded_damage(f->decoded, &at))
            dos_eprintf("lurvik: %s: damaged after %s; the rest plays as silence\n",
                        f->decoded_name ? f->decoded_name : "", at.c_str());
    } else {
        do n = read(f->fd, f->buffer, f->buffer_size);
        while (n < 0 && errno == EINTR);
    }
    if (n <= 0) {
        f->flags |= n == 0 ? DOS_EOF_FLAG : DOS_ERR_FLAG;
        f->stuck = true;
        return -1;
    }
    f->end = f->buffer + n;
    return *f->ptr++;
}

// As C fgets: at most n - 1 bytes, up to and including a line feed; null
// bytes are kept as data; null only when no byte could be read.
char* dos_fgets(char* s, int n, dos_file* f) {
    if (n <= 0) return nullptr;
    int got = 0;
    bool failed = false;
    while (got < n - 1) {
        if (f->ptr >= f->end) {
            int c = dos_fill(f);
            if (c < 0) {
                failed = dos_ferror(f);
                break;
            }
            --f->ptr;
        }
        size_t room = size_t(n - 1 - got);
        size_t avail = size_t(f->end - f->ptr);
        size_t take = avail < room ? avail : room;
        auto* lf = static_cast<unsigned char*>(memchr(f->ptr, '\n', take));
        if (lf) take = size_t(lf - f->ptr) + 1;
        memcpy(s + got, f->ptr, take);
        f->ptr += take;
        got += int(take);
        if (lf) break;
    }
    if (failed || (got == 0 && n > 1)) return nullptr;
    s[got] = 0;
    return s;
}

int dos_fseek(dos_file* f, int64_t offset, int whence) {
    int64_t target;
    if (f->fd < 0) memory_base(f);
    switch (whence) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = dos_ftell(f) + offset; break;
    case SEEK_END: {
        int64_t size;
        if (f->fd < 0) {
            size = f->end - f->buffer;
        } else if (f->decoded) {
            size = decoded_size(f->decoded);
        } else {
            struct stat st;
            if (fstat(f->fd, &st) != 0) return -1;
            size = st.st_size;
        }
        target = size + offset;
        break;
    }
    default: return -1;
    }
    if (target < 0) return -1;
    if (f->fd < 0) {
        // Past the end: ptr stays at the end and buffer_pos carries the rest,
        // so ftell tells the truth and the next read meets the end.
        int64_t size = f->end - f->buffer;
        int64_t in = target < size ? target : size;
        f->ptr = f->buffer + in;
        f->buffer_pos = target - in;
    } else if (target >= f->buffer_pos && target <= f->buffer_pos + (f->end - f->buffer)) {
        f->ptr = f->buffer + (target - f->buffer_pos); // inside the buffer: no system call
    } else {
        if (!f->decoded && lseek(f->fd, target, SEEK_SET) < 0) return -1;
        f->buffer_pos = target;
        f->ptr = f->end = f->buffer;
    }
    f->flags &= ~DOS_EOF_FLAG;
    f->stuck = false;
    return 0;
}

int dos_fgetpos(dos_file* f, dos_fpos* pos) {
    pos->pos = dos_ftell(f);
    return 0;
}

int dos_fsetpos(dos_file* f, const dos_fpos* pos) { return dos_fseek(f, pos->pos, SEEK_SET); }
