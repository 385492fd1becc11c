// The console: CP932 text from the program, written in the host console's encoding.
#include "platform/console.h"
#include <strings.h>
#include <unistd.h>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include "host/encoding.h"

namespace {

int encoding = -1; // CONSOLE_*, or -1 until first asked (then from the locale)
FILE* out_stream = nullptr;
FILE* err_stream = nullptr;
std::string pending_out, pending_err; // a lead byte whose second byte is still to come

FILE* out_file() { return out_stream ? out_stream : stdout; }
FILE* err_file() { return err_stream ? err_stream : stderr; }

// Writes the whole characters of pending + text; keeps a trailing lead byte back.
void emit(FILE* f, std::string& pending, const char* text, size_t n) {
    pending.append(text, n);
    size_t whole = cp932_whole_prefix(pending);
    if (whole) {
        std::string host = console_convert(pending.data(), whole);
        fwrite(host.data(), 1, host.size(), f);
        pending.erase(0, whole);
    }
}

int vemit(FILE* f, std::string& pending, const char* format, va_list args) {
    char small[512];
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(small, sizeof small, format, args);
    if (n < 0) {
        va_end(again);
        return n;
    }
    if (size_t(n) < sizeof small) {
        emit(f, pending, small, size_t(n));
    } else {
        std::string big(size_t(n) + 1, '\0');
        vsnprintf(big.data(), big.size(), format, again);
        emit(f, pending, big.data(), size_t(n));
    }
    va_end(again);
    return n;
}

void flush_pending(FILE* f, std::string& pending) {
    if (pending.empty()) return;
    std::string host = console_convert(pending.data(), pending.size());
    fwrite(host.data(), 1, host.size(), f);
    pending.clear();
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
    setvbuf(stdout, nullptr, isatty(STDOUT_FILENO) ? _IONBF : _IOFBF, BUFSIZ);
    setvbuf(stderr, nullptr, _IONBF, 0);
}

void console_attach(FILE* out, FILE* err) {
    dos_flush();
    out_stream = out;
    err_stream = err;
}

std::string console_convert(const char* text, size_t n) {
    return cp932_for_console(std::string_view(text, n), console_encoding() != CONSOLE_CP932);
}

int dos_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vemit(out_file(), pending_out, format, args);
    va_end(args);
    return n;
}

int dos_eprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vemit(err_file(), pending_err, format, args);
    va_end(args);
    return n;
}

int dos_puts(const char* line) {
    emit(out_file(), pending_out, line, strlen(line));
    emit(out_file(), pending_out, "\n", 1);
    return 0;
}

void dos_flush() {
    flush_pending(out_file(), pending_out);
    flush_pending(err_file(), pending_err);
    fflush(out_file());
    fflush(err_file());
}
