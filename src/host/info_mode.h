// Whether the program's command line has it report files (/i) rather than play them.
#pragma once
#include <string>
#include <vector>

// True when every file argument of 'args' (the program's arguments in code
// page 932, args[0] its name) is taken in /i mode, and there is one at least.
// The program's own rule (src/app/lurvik.cpp, do_option): an argument that
// starts with '/' or '-' is an option, lower-cased, its words tested as
// prefixes in a fixed order; only words that begin with 'i' touch the mode
// and none before them does, so "i-" turns it off and any other "i..." ("i+",
// "i", "info") on; options take effect in order, for the files after them.
bool reads_in_info_mode(const std::vector<std::string>& args);
