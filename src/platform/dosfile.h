// Buffered binary file streams, as the DOS C library gives them. Paths are
// code page 932 in DOS form; the host boundary resolves them.
#pragma once
#include <cstddef>
#include <cstdint>

enum { DOS_EOF_FLAG = 1, DOS_ERR_FLAG = 2 };
enum { DOS_DEFAULT_BUFFER = 4096 }; // buffer of a stream that is given none

// A stream. With 'fd' -1 it is a memory stream over 'buffer': its creator sets
// buffer to the first byte, ptr = buffer, end = buffer + length (the bytes are
// the whole file), buffer_size = length, buffer_pos = 0; reading past 'end'
// meets the end of the file. dos_fmemopen builds one.
struct dos_file {
    unsigned char* ptr; // next unread byte of the buffer
    unsigned char* end; // one past the last valid byte of the buffer
    int flags;          // DOS_EOF_FLAG, DOS_ERR_FLAG
    int fd;             // host descriptor, -1 for a memory stream
    unsigned char* buffer;
    size_t buffer_size;
    bool own_buffer;    // 'buffer' is freed by dos_fclose
    int64_t buffer_pos; // file offset of buffer[0]
    // The last read met the end of the file or failed: further reads give -1
    // without asking the host again, until a seek.
    bool stuck = false;
    bool allocated = false; // made by dos_fopen/dos_fmemopen: dos_fclose frees the record
};

struct dos_fpos {
    int64_t pos;
};

// "rb" only; null when it cannot be opened. Only a regular file opens (never a
// folder, FIFO or device, and the open never waits); a file that is one of the
// run's outputs (host/outputs.h) is refused with one line on stderr naming it.
dos_file* dos_fopen(const char* path, const char* mode);
// A memory stream over a copy of 'n' bytes (for tests and in-memory callers).
dos_file* dos_fmemopen(const void* bytes, size_t n);
int dos_fclose(dos_file* f);
// Full buffering with the caller's buffer (which must outlive the stream);
// a null buffer makes the stream allocate 'size' bytes of its own.
int dos_setvbuf(dos_file* f, char* buffer, size_t size);

int dos_fill(dos_file* f); // slow path of dos_getc: refills, returns a byte or -1
inline int dos_getc(dos_file* f) { return f->ptr < f->end ? *f->ptr++ : dos_fill(f); }
char* dos_fgets(char* s, int n, dos_file* f);

int dos_fseek(dos_file* f, int64_t offset, int whence); // SEEK_SET/SEEK_CUR/SEEK_END; clears EOF and lets reads try again
int64_t dos_ftell(dos_file* f);
int dos_fgetpos(dos_file* f, dos_fpos* pos);
int dos_fsetpos(dos_file* f, const dos_fpos* pos);
inline int dos_feof(dos_file* f) { return (f->flags & DOS_EOF_FLAG) != 0; }
inline int dos_ferror(dos_file* f) { return (f->flags & DOS_ERR_FLAG) != 0; }
