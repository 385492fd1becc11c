// The program's entry: the command line and the loop over files.
#pragma once
#include <cstdint>

// argv in code page 932; returns the exit status: 0 after all arguments or a
// stop request, 1 after the usage text or an option error.
int lurvik_main(int argc, char** argv);

// The per-file routine: the lower-cased full path of one file; 0 handled, 1 reported error.
using file_routine = int (*)(const char* path);

// 1 while the PC-9801-86 board is the chosen device: set by the detection at
// start-up, cleared by /beep and /psg.
extern int16_t use_pcm86;

// Lower-cases a path as Shift-JIS text in place: A..Z and the full-width
// capitals (0x82 0x60..0x79); the second byte of any other double-byte
// character is left alone.
void sjis_strlwr(char* path);

// Reads a number as "%ld" does (white space, sign, digits, the rest ignored).
// 0 when no number begins the text; the value saturates far outside 32 bits.
int read_long(const char* text, int64_t* value);
