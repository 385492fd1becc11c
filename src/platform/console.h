// The console: code page 932 text out, converted at the host boundary.
#pragma once

int dos_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));  // standard output
int dos_eprintf(const char* format, ...) __attribute__((format(printf, 1, 2))); // standard error
int dos_puts(const char* line); // a line and its line feed, to standard output
void dos_flush();               // both streams out to the host
