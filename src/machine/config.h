// Parsing of the machine's configuration texts (LURVIK_MACHINE, LURVIK_KEYS).
#pragma once
#include <string>
#include <vector>
#include "machine/machine.h"

// A scripted event: a key byte, or ctrl-c.
struct script_item {
    machine_time time; // when, in ticks since start
    int code;          // the make code 0..255, or SCRIPT_SIGINT
};
constexpr int SCRIPT_SIGINT = -1;

// Each fills 'out' and returns true, or names the item that does not parse in
// '*bad' and returns false.
bool parse_machine_items(const char* text, machine_config* out, std::string* bad);
bool parse_keys(const char* text, std::vector<script_item>* out, std::string* bad);
machine_config default_machine();
int key_code_by_name(const std::string& name); // -1 when unknown
