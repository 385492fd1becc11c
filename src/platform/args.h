// Arguments and the DOS layer's own settings at the host boundary.
#pragma once
#include <string>
#include <vector>

// Sets the console and the drives from LURVIK_CONSOLE's and LURVIK_DRIVES'
// texts (null or empty: the default), in that order. 0 when they parse and
// every drive's folder is a folder; otherwise one line on stderr naming the
// variable (and the folder), its text shown as host_text_shown does
// (host/encoding.h), and 2.
int dos_layer_init(const char* console, const char* drives);

struct drive_mapping {
    char letter;        // A-Z
    std::string folder; // host folder, as given
};
// LURVIK_DRIVES' text ("A=/mnt/floppy;C=/srv/dos"; null or empty maps nothing)
// into 'out', or false with the error in '*error' (one line's text without
// "lurvik: " and the line feed): an item that is not LETTER=FOLDER, a letter
// given twice, or an empty item (";;", a ";" at either end); the item named
// is shown as host_text_shown does. Touches nothing
// else, so a fuzz target can call it freely.
bool parse_drives(const char* value, std::vector<drive_mapping>* out, std::string* error);

// One host argument (UTF-8 or any bytes) in the program's code page 932, with
// host absolute paths handed over in DOS form. An option (beginning with "/"
// or "-", and no such path) keeps its white space as typed
// (host_option_to_cp932); a name keeps every control character escaped.
std::string host_arg_to_dos(const char* arg);
// For an argument that looks like a host path (a "/" after the first, or a
// sound file's or playlist's extension) but that the program will take as an
// option, since no folder at the host's root starts it: the host's line
// naming the option it becomes (without "lurvik: " and the line feed); ""
// otherwise.
std::string option_path_note(const char* arg);
