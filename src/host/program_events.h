// What the program did, as the platform tells the host, and what the host asks of the platform in return.
//
// The platform (src/platform) is what the DOS program sees; the host's run
// control (keys, pause, seek, gain, the bound of an unpaced run), the
// title, the host line, the explanations and the per-input outputs follow
// the program through these calls alone. The host never includes the
// platform: what it needs to know of it is handed over at the start.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include "machine/time.h"

struct decoded_file;
struct stat;

// What the host reads of the platform while the program runs.
struct program_side {
    // The program's repeat flag (read at each check of the bound of an
    // unpaced run; null: off).
    const int16_t* repeat = nullptr;
    // How many SIGINTs have reached the program's handler: a run held by the
    // pause key goes on, and a seek ends, when this changes.
    int (*sigint_count)() = nullptr;
    // The console takes CP932 as it is (not UTF-8).
    bool (*console_cp932)() = nullptr;
    // CP932 text as the console would write it to standard output.
    std::string (*console_text)(const char* cp932, size_t n) = nullptr;
};

// The program is about to start: the terminal is hooked to the machine (its
// vector-9 listener). Safe to call more than once; the last 'side' holds.
void program_started(const program_side& side);
// The program opened 'dos_path' (code page 932, DOS form), the regular file
// 'host_path' at descriptor 'fd' ('st' its fstat; 'decoded' when it plays
// decoded, else null): the file that plays next.
void program_file_opened(const char* dos_path, const std::string& host_path, int fd, decoded_file* decoded,
                         const struct stat& st);
// The machine's pump: the sound up to 'now' to the sink, the host's own work
// (keys, the title, the bound of an unpaced run), then the pace, whose wait
// a key typed cuts short so that the key acts at once.
void program_tick(machine_time now);
