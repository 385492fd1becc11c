// Parsing of the machine's configuration texts (LURVIK_MACHINE, LURVIK_KEYS).
#pragma once
#include <string>
#include <vector>
#include "machine/machine.h"
#include "machine/memory.h"

// The free far heap that farheap= may give. The lowest 64 KiB hold the vector
// table, the BIOS work area, DOS and the program itself; the far heap may take
// the rest of conventional memory.
constexpr uint32_t FAR_HEAP_MAX = CONVENTIONAL_END - 0x10000; // 576 KiB
// 480 KiB free: a PC-9821 with MS-DOS 5 high-loaded and a few drivers leaves
// about that much to a small program's far heap.
constexpr uint32_t FAR_HEAP_DEFAULT = 480 * 1024;

// A scripted event: a key byte, or ctrl-c.
struct script_item {
    machine_time time; // when, in ticks since start
    int code;          // the make code 0..255, or SCRIPT_SIGINT
};
constexpr int SCRIPT_SIGINT = -1;

// Each fills 'out' and returns true, or puts the error in '*error' and returns
// false: one line's text without "lurvik: " and the line feed, naming the
// variable and the item that does not parse, or saying that an item is empty
// ("a,,b", a comma at either end). A null or empty text is the default.
// Both cut their text with split_items and LURVIK_KEYS reads its times
// (whole seconds at most a million) with parse_seconds (machine/text_items.h).
// Neither touches anything else: a fuzz target can call them freely.
// Items for which 'not_the_machines' is true are another stage's (how the
// machine is heard: sound/settings.h) and are passed over. 'shown', when
// given, is how the error shows the item (the host's bounded, visible form);
// without it the item is quoted as it is.
using config_item_shown = std::string (*)(const std::string& item);
// "VARIABLE: cannot use the item "ITEM"" (shown through 'shown' when given),
// or the empty item's message: the one form of every item refused.
std::string config_item_error(const char* variable, const std::string& item, config_item_shown shown);
bool parse_machine_items(const char* text, machine_config* out, std::string* error,
                         bool (*not_the_machines)(const std::string& item) = nullptr,
                         config_item_shown shown = nullptr);
bool parse_keys(const char* text, std::vector<script_item>* out, std::string* error,
                config_item_shown shown = nullptr);
machine_config default_machine();
int key_code_by_name(const std::string& name); // -1 when unknown
