// The console: CP932 text from the program, written in the host console's encoding.
#include "platform/console.h"
#include <strings.h>
#include <unistd.h>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include "host/encoding.h"
#include "host/explain.h"
#include "host/notice.h"
#include "host/run_exit.h"
#include "host/status_line.h"

namespace {

int encoding = -1; // CONSOLE_*, or -1 until first asked (then from the locale)

// One of the console's two streams. The program's text is written with
// write(2) from the console's own buffer, so that every failure is seen and
// named, a write held up by a signal takes the signal's way out, and a
// descriptor left non-blocking by another program is waited for.
struct channel {
    channel(int f, const char* n, int b) : fd(f), name(n), buffered(b) {}
    int fd;
    const char* name;     // for messages
    int buffered;         // full buffering: 1, 0, or -1 until decided (redirected standard output)
    int terminal = -1;    // the descriptor is a terminal: 1, 0, or -1 until asked
    bool dead = false;    // a write failed while the run was ending: the rest is dropped
    FILE* attached = nullptr; // tests: the text goes to this stream instead
    std::string buf;      // text not yet written
    std::string pending;  // a lead byte whose second byte is still to come
};

channel out{STDOUT_FILENO, "standard output", -1};
channel err{STDERR_FILENO, "standard error", 0};

constexpr size_t BUFFER_SIZE = BUFSIZ;

bool is_buffered(channel& c) {
    if (c.buffered < 0) c.buffered = isatty(c.fd) ? 0 : 1;
    return c.buffered == 1;
}

bool is_terminal(channel& c) {
    if (c.terminal < 0) c.terminal = isatty(c.fd) ? 1 : 0;
    return c.terminal == 1;
}

// A signal's way out that follows drops the text: the run is ending.
void write_all(channel& c, const char* p, size_t n) {
    if (c.dead) return;
    int e = exit_write_all(c.fd, p, n, true);
    if (e == 0) return;
    c.dead = true;
    if (e != ECANCELED) output_error(c.name, e);
}

void flush_channel(channel& c) {
    if (c.attached) {
        if (std::fflush(c.attached) != 0) output_error(c.name, errno);
        return;
    }
    if (c.buf.empty()) return;
    std::string text;
    text.swap(c.buf);
    write_all(c, text.data(), text.size());
}

void put(channel& c, const std::string& host) {
    if (c.attached) {
        if (std::fwrite(host.data(), 1, host.size(), c.attached) != host.size()) output_error(c.name, errno);
        return;
    }
    if (c.dead) return;
    if (!is_buffered(c)) {
        // The program's standard output on a terminal: its status line is
        // drawn by the host (host/status_line.h).
        if (&c == &out && is_terminal(c) && status_line_active()) {
            status_line_write(host, console_encoding() == CONSOLE_CP932);
            if (!host.empty()) notice_console_wrote(status_line_at_line_start());
            return;
        }
        write_all(c, host.data(), host.size());
        // The host's own lines keep out of a status line that stands.
        if (!host.empty() && is_terminal(c)) notice_console_wrote(host.back() == '\n');
        return;
    }
    c.buf += host;
    if (c.buf.size() >= BUFFER_SIZE) flush_channel(c);
}

// 'text' as channel 'c' takes it: a CP932 console shows the program's bytes
// that are no character only on a terminal; a file or a pipe keeps them.
std::string convert_for(channel& c, const char* text, size_t n) {
    bool utf8 = console_encoding() != CONSOLE_CP932;
    return cp932_for_console(std::string_view(text, n), utf8, !utf8 && !c.attached && is_terminal(c));
}

// Writes the whole characters of pending + text; keeps a trailing lead byte back.
void emit(channel& c, const char* text, size_t n) {
    c.pending.append(text, n);
    size_t whole = cp932_whole_prefix(c.pending);
    if (whole) {
        std::string host = convert_for(c, c.pending.data(), whole);
        c.pending.erase(0, whole);
        put(c, host);
    }
}

int vemit(channel& c, const char* format, va_list args) {
    char small[512];
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(small, sizeof small, format, args);
    if (n < 0) {
        va_end(again);
        return n;
    }
    if (size_t(n) < sizeof small) {
        emit(c, small, size_t(n));
    } else {
        std::string big(size_t(n) + 1, '\0');
        vsnprintf(big.data(), big.size(), format, again);
        emit(c, big.data(), size_t(n));
    }
    va_end(again);
    return n;
}

void flush_pending(channel& c) {
    if (c.pending.empty()) return;
    std::string host = convert_for(c, c.pending.data(), c.pending.size());
    c.pending.clear();
    put(c, host);
}

} // namespace

int console_encoding_from_locale() {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    const char* locale = nullptr;
    for (const char* name : names) {
        const char* v = getenv(name);
        if (v && *v) {
            locale = v;
            break;
        }
    }
    if (!locale) return CONSOLE_UTF8;
    // The codeset follows the "." of language_territory.codeset@modifier.
    const char* dot = strchr(locale, '.');
    std::string codeset = dot ? dot + 1 : locale;
    codeset = codeset.substr(0, codeset.find('@'));
    const char* sjis[] = {"sjis", "shift_jis", "shift-jis", "shiftjis", "cp932", "ms932", "windows-31j", "pck"};
    for (const char* s : sjis) {
        if (strcasecmp(codeset.c_str(), s) == 0) return CONSOLE_CP932;
    }
    return CONSOLE_UTF8;
}

void console_set_encoding(int e) { encoding = e; }

int console_encoding() {
    if (encoding < 0) encoding = console_encoding_from_locale();
    return encoding;
}

void console_init() {
    // Turbo C's stdout is unbuffered on the console: the status line's texts
    // without a line feed must show at once.
    out.buffered = isatty(STDOUT_FILENO) ? 0 : 1;
    err.buffered = 0;
    out.dead = err.dead = false;
    out.terminal = err.terminal = -1;
    // The host's own lines (lurvik: ...) go through stdio's stderr; the
    // console writes its descriptors itself and never uses stdio's stdout.
    setvbuf(stderr, nullptr, _IONBF, 0);
}

void console_attach(FILE* out_stream, FILE* err_stream) {
    dos_flush();
    out.attached = out_stream;
    err.attached = err_stream;
}

std::string console_convert(const char* text, size_t n) { return convert_for(out, text, n); }

int dos_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vemit(out, format, args);
    va_end(args);
    explain_program_text(format);
    return n;
}

int dos_eprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vemit(err, format, args);
    va_end(args);
    return n;
}

int dos_puts(const char* line) {
    emit(out, line, strlen(line));
    emit(out, "\n", 1);
    return 0;
}

void dos_flush() {
    flush_pending(out);
    flush_pending(err);
    flush_channel(out);
    flush_channel(err);
}
