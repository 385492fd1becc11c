// The console: code page 932 text out, converted at the host boundary.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

int dos_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));  // standard output
int dos_eprintf(const char* format, ...) __attribute__((format(printf, 1, 2))); // standard error
int dos_puts(const char* line); // a line and its line feed, to standard output
void dos_flush();               // both streams out to the host; a failure ends the run (host/run_exit.h)

// How the host console takes text: UTF-8, or CP932 as it is. Either way the
// escape codes of host bytes go out as those bytes again, control characters
// shown visibly; the program's bytes that are no CP932 character are shown
// visibly too (U+FFFD in UTF-8, "?" on a CP932 terminal), while a CP932
// console in a file or a pipe keeps every byte of the program's
// (host/encoding.h, cp932_for_console).
enum { CONSOLE_UTF8 = 0, CONSOLE_CP932 = 1 };
void console_set_encoding(int encoding);
int console_encoding();
// CONSOLE_CP932 when the locale (LC_ALL, else LC_CTYPE, else LANG) names
// Shift-JIS or CP932, CONSOLE_UTF8 otherwise.
int console_encoding_from_locale();
// Standard output unbuffered on a terminal and fully buffered otherwise;
// standard error unbuffered. Call before the first output.
void console_init();
// Sends the console to other streams (tests); null restores stdout/stderr.
void console_attach(FILE* out, FILE* err);
// 'text' (CP932) as the console's encoding would write it to standard output.
std::string console_convert(const char* text, size_t n);
