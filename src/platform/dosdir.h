// DOS directory services: find-first/find-next and path split/merge, with the
// host's limits in place of 8.3 names and 80-byte paths. Texts are code page 932.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

enum {
    DOS_MAXPATH = 4096, // whole path with terminator
    DOS_MAXDRIVE = 3,
    DOS_MAXDIR = 4096,
    DOS_MAXFILE = 1024, // name part with terminator
    DOS_MAXEXT = 1024,  // extension with its dot and terminator
    DOS_MAXNAME = 1024, // a matched name with terminator
};

// fnsplit's flags, as Turbo C's dir.h has them.
enum { DOS_WILDCARDS = 1, DOS_EXTENSION = 2, DOS_FILENAME = 4, DOS_DIRECTORY = 8, DOS_DRIVE = 16 };

struct dos_ffblk {
    char ff_name[DOS_MAXNAME] = {}; // matched name, code page 932
    // Host state: the matches in order, each with the host path of its entry,
    // and the folded folder part of the pattern that they were found under.
    struct match {
        std::string name; // CP932
        std::string host; // the host path of the very entry matched
    };
    std::vector<match> matches;
    size_t next = 0;      // index of the next match to hand out
    std::string folder_key;
};

// 0 and ff_name set when a regular, non-hidden file matches; -1 otherwise.
// Names come in byte order of their CP932 form; host names that CP932 cannot
// hold exactly, or that hold "\\", ":" or control characters, carry escape
// codes (host/encoding.h). Within the name and within the extension, "*"
// takes the rest of that part (what follows it there is ignored, as DOS
// find-first does it) and "?" one character, or none at the part's end.
//
// The match handed out last is remembered: a path that folds to the
// pattern's folder and that name (as the program builds it: the pattern's
// drive and folder, then ff_name, lower-cased) opens that very entry, even
// where host names differ only in case.
int dos_findfirst(const char* pattern, dos_ffblk* ff, int attrib);
int dos_findnext(dos_ffblk* ff);

// As DOS fnsplit/fnmerge; buffers sized by the DOS_MAX* constants.
int dos_fnsplit(const char* path, char* drive, char* dir, char* name, char* ext);
void dos_fnmerge(char* path, const char* drive, const char* dir, const char* name,
                 const char* ext);

// 0 when 'path' fits DOS_MAXPATH; otherwise one line on stderr naming it, and -1.
// dos_fopen and dos_findfirst refuse such a path this way.
int dos_path_check(const char* path);
// The host path of a DOS path: drive through LURVIK_DRIVES, "\" and "/" as
// separators, each existing component matched case-insensitively. Among host
// names that fold alike, a folder is preferred for a folder part and a regular
// file for the final one (a folder, FIFO or device never shadows a file), then
// the exact spelling, then the first in byte order; the match that find handed
// out last stands for itself. False when the drive is not mapped or the path
// is too long.
//
// A folder is listed once and its listing kept while the folder's stamp
// (host/hostfs.h) stays the same, so looking up many names in one folder
// costs one listing, and a file made later is still found.
bool dos_path_to_host(const char* path, std::string* host);
// Whether the file name 'name' matches the final component 'pattern' with
// DOS wildcards on the name and the extension apart, case folded.
bool dos_name_matches(const char* pattern, const char* name);
