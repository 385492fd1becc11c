// PLACEHOLDER: file streams.
#include "platform/dosfile.h"
dos_file* dos_fopen(const char*, const char*) { return nullptr; }
int dos_fclose(dos_file*) { return 0; }
int dos_setvbuf(dos_file*, char*, size_t) { return 0; }
int dos_fill(dos_file* f) { f->flags |= DOS_EOF_FLAG; return -1; }
char* dos_fgets(char*, int, dos_file*) { return nullptr; }
int dos_fseek(dos_file*, int64_t, int) { return 0; }
int64_t dos_ftell(dos_file*) { return 0; }
int dos_fgetpos(dos_file*, dos_fpos*) { return 0; }
int dos_fsetpos(dos_file*, const dos_fpos*) { return 0; }
