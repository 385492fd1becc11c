// The program's entry: the command line and the loop over files.
#pragma once

// argv in code page 932; returns the exit status.
int lurvik_main(int argc, char** argv);

// The per-file routine: the lower-cased full path of one file; 0 handled, 1 reported error.
using file_routine = int (*)(const char* path);
