// PLACEHOLDER: console.
#include "platform/console.h"
#include <cstdarg>
#include <cstdio>
int dos_printf(const char* f, ...) { va_list a; va_start(a, f); int n = vprintf(f, a); va_end(a); return n; }
int dos_eprintf(const char* f, ...) { va_list a; va_start(a, f); int n = vfprintf(stderr, f, a); va_end(a); return n; }
int dos_puts(const char* s) { return puts(s); }
void dos_flush() { fflush(stdout); fflush(stderr); }
