// The host file system as the DOS layer needs it: folder listings, kinds of
// entries, and the folders that drive letters stand for. Paths are host bytes.
#pragma once
#include <sys/types.h>
#include <cstdint>
#include <string>
#include <vector>

enum { HOST_MISSING = 0, HOST_FILE = 1, HOST_DIR = 2, HOST_OTHER = 3 };

struct host_entry {
    std::string name; // as the host spells it
    int kind;         // HOST_FILE, HOST_DIR, HOST_OTHER (links followed)
};

// What 'path' is, following symbolic links.
int host_kind(const std::string& path);
// The entries of folder 'dir' ("" is the current folder) but "." and "..";
// false when it cannot be read.
bool host_list_dir(const std::string& dir, std::vector<host_entry>* entries);
// 'n' bytes of the file on 'fd' from offset 'at' into 'out', with pread (the
// descriptor's offset never moves); false at a failure or the file's end.
bool host_pread_all(int fd, int64_t at, void* out, size_t n);
// The part of 'path' after its last "/" (all of it when it has none).
std::string host_base_name(const std::string& path);
// 'dir' and 'name' joined with one "/" ("" is the current folder).
std::string host_join(const std::string& dir, const std::string& name);

// A folder's identity and last change, to tell whether a listing of it still
// holds: while dev, ino and mtime stay the same, no entry came or went, once
// the change is 'settled'. A change within the file system's timestamp
// granularity of the last one keeps the same mtime; a listing made while the
// last change is that recent may miss a later one and must not be kept.
struct host_dir_stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t mtime_ns = 0;
    bool settled = false;
};
// The stamp of folder 'dir' ("" is the current folder), taken before it is
// listed; false when it cannot be found.
bool host_stamp_dir(const std::string& dir, host_dir_stamp* stamp);
inline bool host_same_dir(const host_dir_stamp& a, const host_dir_stamp& b) {
    return a.dev == b.dev && a.ino == b.ino && a.mtime_ns == b.mtime_ns;
}

// Drive letters (A-Z, either case) and their folders.
void host_set_drive(int letter, const std::string& folder);
void host_clear_drives();
bool host_drive(int letter, std::string* folder); // false when not mapped
