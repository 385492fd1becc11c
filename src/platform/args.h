// Arguments and the DOS layer's own settings at the host boundary.
#pragma once
#include <string>

// Reads LURVIK_CONSOLE and LURVIK_DRIVES. 0 when they parse; otherwise one
// line on stderr naming the variable, and 2.
int dos_layer_init_from_env();

// One host argument (UTF-8 or any bytes) in the program's code page 932, with
// host absolute paths handed over in DOS form.
std::string host_arg_to_dos(const char* arg);
