// The host file system as the DOS layer needs it: folder listings, kinds of
// entries, and the folders that drive letters stand for. Paths are host bytes.
#pragma once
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
// 'dir' and 'name' joined with one "/" ("" is the current folder).
std::string host_join(const std::string& dir, const std::string& name);

// Drive letters (A-Z, either case) and their folders.
void host_set_drive(int letter, const std::string& folder);
void host_clear_drives();
bool host_drive(int letter, std::string* folder); // false when not mapped
