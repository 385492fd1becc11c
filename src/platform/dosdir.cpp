// PLACEHOLDER: directory services.
#include "platform/dosdir.h"
#include <cstring>
int dos_findfirst(const char*, dos_ffblk*, int) { return -1; }
int dos_findnext(dos_ffblk*) { return -1; }
int dos_fnsplit(const char*, char* d, char* p, char* n, char* e) { *d = *p = *n = *e = 0; return 0; }
void dos_fnmerge(char* path, const char* d, const char* p, const char* n, const char* e) {
    strcpy(path, d); strcat(path, p); strcat(path, n); strcat(path, e);
}
int dos_path_check(const char* path) { return strlen(path) < DOS_MAXPATH ? 0 : -1; }
bool dos_path_to_host(const char* path, std::string* host) {
    if (dos_path_check(path)) return false;
    *host = path;
    for (char& c : *host) if (c == '\\') c = '/';
    return true;
}
