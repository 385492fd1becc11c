// Buffered binary file streams, as the DOS C library gives them. Paths are
// code page 932 in DOS form; the host boundary resolves them.
#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>

struct decoded_file;

enum { DOS_EOF_FLAG = 1, DOS_ERR_FLAG = 2 };
enum { DOS_DEFAULT_BUFFER = 4096 }; // buffer of a stream that is given none

// A stream. Its fields are the platform's own: the program reads through the
// functions below (dos_window and dos_consume for bytes in place). With 'fd'
// -1 it is a memory stream over 'buffer': its creator sets buffer to the first
// byte, ptr = buffer, end = buffer + length (the bytes are the whole file),
// buffer_size = length, buffer_pos = 0; reading past 'end' meets the end of
// the file. dos_fmemopen builds one.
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
    // A host sound file that the program cannot play as it is, shown as a
    // 16-bit PCM WAVE file (host/decoded_file.h): the bytes come from here,
    // not from 'fd'.
    decoded_file* decoded = nullptr;
    char* decoded_name = nullptr; // the path it was opened by, for the host's line on damage
};

struct dos_fpos {
    int64_t pos;
};

// "rb" only; null when it cannot be opened. Only a regular file opens (never a
// folder, FIFO or device, and the open never waits); a file that is one of the
// run's outputs (host/outputs.h) is refused with one line on stderr naming it.
// While decoding is on and the run is not in /i mode, a file that the
// program cannot play as it is and that libsndfile decodes (see
// host/decoded_file.h) reads as the 16-bit PCM WAVE file of its samples; a
// plain PCM RIFF file of 8 or 16 bits is read as it is. Where a decoded
// file turns out damaged, one line on stderr says where its silence begins.
// In /i mode every file is read as it is, and where stderr is a terminal one
// line says what a decoded file would play.
dos_file* dos_fopen(const char* path, const char* mode);
// Decoding at dos_fopen: on unless LURVIK_DECODE=off.
void dos_set_decoding(bool on);
bool dos_decoding();
// The program reports its files (/i, host/info_mode.h) rather than plays them.
void dos_set_info_mode(bool on);
// A memory stream over a copy of 'n' bytes (for tests and in-memory callers).
dos_file* dos_fmemopen(const void* bytes, size_t n);
int dos_fclose(dos_file* f);
// Full buffering with the caller's buffer (which must outlive the stream);
// a null buffer makes the stream allocate 'size' bytes of its own.
int dos_setvbuf(dos_file* f, char* buffer, size_t size);

int dos_fill(dos_file* f); // slow path of dos_getc: refills, returns a byte or -1
inline int dos_getc(dos_file* f) { return f->ptr < f->end ? *f->ptr++ : dos_fill(f); }
char* dos_fgets(char* s, int n, dos_file* f);

// The window of buffered bytes: the bytes the stream holds and has not given
// yet, for a reader that takes many at once in place of a dos_getc per byte.
//   - bytes[0..size) are exactly what the next 'size' dos_getc calls would
//     return, in order; size 0 says only that the next read goes to dos_fill
//     (to refill, or to meet the end of the file or an error);
//   - asking for the window never reads, refills, moves or sets a flag;
//   - dos_consume(f, n), for n <= the window's size, is those n dos_getc
//     calls: the position moves on by n, no flag changes, and the rest of the
//     window stays where it was (its first n bytes are gone);
//   - the bytes stay valid and unchanged until the next call on the stream
//     other than dos_window and dos_consume (a read that refills, a seek,
//     dos_setvbuf or dos_fclose may reuse or free the buffer).
struct dos_span {
    const unsigned char* bytes;
    size_t size;
};
inline dos_span dos_window(const dos_file* f) {
    return {f->ptr, f->ptr < f->end ? size_t(f->end - f->ptr) : 0};
}
inline void dos_consume(dos_file* f, size_t n) {
    assert(n <= dos_window(f).size);
    f->ptr += n;
}

int dos_fseek(dos_file* f, int64_t offset, int whence); // SEEK_SET/SEEK_CUR/SEEK_END; clears EOF and lets reads try again
int64_t dos_ftell(dos_file* f);
int dos_fgetpos(dos_file* f, dos_fpos* pos);
int dos_fsetpos(dos_file* f, const dos_fpos* pos);
inline int dos_feof(dos_file* f) { return (f->flags & DOS_EOF_FLAG) != 0; }
inline int dos_ferror(dos_file* f) { return (f->flags & DOS_ERR_FLAG) != 0; }
