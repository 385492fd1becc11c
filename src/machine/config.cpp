// Parsing of the machine's configuration texts (LURVIK_MACHINE, LURVIK_KEYS).
#include "machine/config.h"
#include <algorithm>
#include <cctype>
#include <cstring>
#include "machine/text_items.h"

// A whole machine under one name. Naming it in the text replaces every setting, not just some.
struct preset {
    const char* name;
    machine_config config;
};

// The first row is also the default machine, so its place matters. Names must be in lower case, as
// items are lowered before they are compared.
static const preset PRESETS[] = {
    {"pc9821", {0x40, {0x188, 0, 0}, 0x00, FAR_HEAP_DEFAULT}},      // PC-9821 class: -86 board, 2,457,600 Hz timer
    {"pc9801-26", {-1, {0x188, 0, 0}, 0x00, FAR_HEAP_DEFAULT}},     // an FM board (PC-9801-26K) only
    {"pc9801-beep", {-1, {0, 0, 0}, 0x80, FAR_HEAP_DEFAULT}},       // no sound board, 1,996,800 Hz timer
};

machine_config default_machine() { return PRESETS[0].config; }

// The cast matters: tolower is undefined for negative values other than EOF, which a plain char
// above 0x7F can be.
static std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower((unsigned char)c));
    return s;
}

// Decimal, or hexadecimal after 0x; the whole text, at most 'max'.
static bool parse_number(const std::string& s, uint64_t max, uint64_t* out) {
    if (s.empty()) return false;
    int radix = 10;
    size_t i = 0;
    // A bare "0x" is too short for this test, so it is read as decimal and refused at the 'x'.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        i = 2;
    }
    uint64_t v = 0;
    for (; i < s.size(); i++) {
        int d;
        char c = char(std::tolower((unsigned char)s[i]));
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (radix == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        v = v * uint64_t(radix) + uint64_t(d);
        // Tested after each digit, so that a long text stops before 'v' can overflow: with max
        // 255, "2560" is refused at 256. '*out' is written only on success.
        if (v > max) return false;
    }
    *out = v;
    return true;
}

// Applies one item to '*c': a preset's name, or key=value. On false '*c' is unchanged, since each
// branch checks its value in full before storing it.
static bool apply_item(const std::string& item, machine_config* c) {
    std::string it = lower(item);
    size_t eq = it.find('=');
    if (eq == std::string::npos) {
        // Items act in order, so a preset undoes what stood before it: "pcm86=off,pc9821" has the
        // board again, "pc9821,pcm86=off" does not.
        for (const preset& p : PRESETS)
            if (it == p.name) {
                *c = p.config;
                return true;
            }
        return false;
    }
    std::string key = it.substr(0, eq), value = it.substr(eq + 1);
    uint64_t v;
    if (key == "pcm86") {
        if (value == "off") {
            // -1 means no board; it lies outside the 0 to 0xFF that a number can give.
            c->pcm86_id = -1;
            return true;
        }
        if (!parse_number(value, 0xFF, &v)) return false;
        c->pcm86_id = int(v);
        return true;
    }
    if (key == "fm") {
        // Unused places stay 0, which bus_reset skips: "off" leaves all three 0, and "0x188+0x288"
        // gives {0x188, 0x288, 0}.
        uint16_t bases[3] = {0, 0, 0};
        if (value != "off") {
            std::vector<std::string_view> list = split_items(value, '+');
            if (list.size() > 3) return false;
            for (size_t i = 0; i < list.size(); i++) {
                if (!parse_number(std::string(list[i]), 0xFFFF, &v) || (v != 0x188 && v != 0x288 && v != 0x88)) return false;
                // A base may be named once only: the bus maps one chip to a port, so a second chip
                // there would never answer.
                for (size_t j = 0; j < i; j++)
                    if (bases[j] == v) return false;
                bases[i] = uint16_t(v);
            }
        }
        std::memcpy(c->fm_base, bases, sizeof bases);
        return true;
    }
    if (key == "bios0501") {
        if (!parse_number(value, 0xFF, &v)) return false;
        c->bios0501 = uint8_t(v);
        return true;
    }
    if (key == "farheap") {
        if (!parse_number(value, FAR_HEAP_MAX, &v)) return false;
        c->far_heap = uint32_t(v);
        return true;
    }
    return false;
}

// 'shown' may be null; the item then appears in the message as it was given.
std::string config_item_error(const char* variable, const std::string& item, config_item_shown shown) {
    if (item.empty()) return std::string(variable) + ": empty item (two commas, or a comma at an end)";
    return std::string(variable) + ": cannot use the item \"" + (shown ? shown(item) : item) + "\"";
}

bool parse_machine_items(const char* text, machine_config* out, std::string* error,
                         bool (*not_the_machines)(const std::string& item), config_item_shown shown) {
    // Built in a copy, so '*out' keeps its old value when an item fails. Null or empty text gives
    // the default machine.
    machine_config c = default_machine();
    if (text && *text) {
        for (std::string_view view : split_items(text, ',')) {
            std::string item(view);
            // Items the caller claims as its own are skipped here without an error; an empty item
            // is never offered to it and always fails.
            if (!item.empty() && not_the_machines && not_the_machines(item)) continue;
            if (item.empty() || !apply_item(item, &c)) {
                *error = config_item_error("LURVIK_MACHINE", item, shown);
                return false;
            }
        }
    }
    *out = c;
    return true;
}

// PC-98 keyboard codes (the keyboard's make codes, as the NEC keyboard
// interface delivers them on port 0x41).
struct key_name {
    const char* name;
    uint8_t code;
};
// Keys outside the regular rows. Two names may share a code, as "return" and "enter" do.
static const key_name KEY_NAMES[] = {
    {"esc", 0x00},  {"-", 0x0B},      {"^", 0x0C},    {"\\", 0x0D},     {"bs", 0x0E},
    {"tab", 0x0F},  {"@", 0x1A},      {"[", 0x1B},    {"return", 0x1C}, {"enter", 0x1C},
    {";", 0x26},    {":", 0x27},      {"]", 0x28},    {".", 0x31},      {"/", 0x32},
    {"_", 0x33},    {"space", 0x34},  {"xfer", 0x35}, {"rollup", 0x36}, {"rolldown", 0x37},
    {"ins", 0x38},  {"del", 0x39},    {"up", 0x3A},   {"left", 0x3B},   {"right", 0x3C},
    {"down", 0x3D}, {"home", 0x3E},   {"help", 0x3F}, {"stop", 0x60},   {"copy", 0x61},
    {"f1", 0x62},   {"f2", 0x63},     {"f3", 0x64},   {"f4", 0x65},     {"f5", 0x66},
    {"f6", 0x67},   {"f7", 0x68},     {"f8", 0x69},   {"f9", 0x6A},     {"f10", 0x6B},
    {"shift", 0x70}, {"caps", 0x71},  {"kana", 0x72}, {"grph", 0x73},   {"ctrl", 0x74},
};
// Codes run on along each row, so a key's code is its row's start plus its place: "s" is 0x1D + 1
// = 0x1E. Rows are 11 wide to keep the ending zero that strchr needs.
static const char KEY_ROWS[][11] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
static const uint8_t KEY_ROW_START[] = {0x01, 0x10, 0x1D, 0x29};

int key_code_by_name(const std::string& raw) {
    std::string name = lower(raw);
    if (name.size() == 1) {
        for (int r = 0; r < 4; r++)
            if (const char* at = std::strchr(KEY_ROWS[r], name[0])) return KEY_ROW_START[r] + int(at - KEY_ROWS[r]);
        if (name[0] == ',') return 0x30;
    }
    for (const key_name& k : KEY_NAMES)
        if (name == k.name) return k.code;
    // Other codes must be written with 0x: "0x60" is STOP, while "60" is refused, and "6" is the
    // digit key.
    uint64_t v;
    if (name.size() > 2 && name[0] == '0' && name[1] == 'x' && parse_number(name, 0xFF, &v)) return int(v);
    return -1;
}

// A key's time: whole seconds at most a million (about 11 days).
constexpr machine_time KEYS_WHOLE_SECONDS_MAX = 1'000'000;

// Turns time:key items into a list sorted by time. '*out' is replaced only when every item is
// good; null or empty text gives an empty list.
bool parse_keys(const char* text, std::vector<script_item>* out, std::string* error, config_item_shown shown) {
    std::vector<script_item> items;
    if (text && *text) {
        for (std::string_view view : split_items(text, ',')) {
            std::string item(view);
            size_t colon = item.find(':');
            machine_time t;
            // The key's own text may be ":" (0x27): split at the first colon.
            if (colon == std::string::npos || !parse_seconds(view.substr(0, colon), &t) ||
                t >= (KEYS_WHOLE_SECONDS_MAX + 1) * TICKS_PER_SECOND) {
                *error = config_item_error("LURVIK_KEYS", item, shown);
                return false;
            }
            // "3::" splits into the time "3" and the key ":".
            std::string key = item.substr(colon + 1);
            int code = lower(key) == "ctrl-c" ? SCRIPT_SIGINT : key_code_by_name(key);
            // The name is tested again because SCRIPT_SIGINT may itself be -1; the code alone need
            // not tell it from an unknown key.
            if (code == -1 && lower(key) != "ctrl-c") {
                *error = config_item_error("LURVIK_KEYS", item, shown);
                return false;
            }
            items.push_back({t, code});
        }
    }
    // Stable, so keys given for the same time keep their order in the text: "2:a,1:b,2:c" becomes
    // b, a, c.
    std::stable_sort(items.begin(), items.end(),
                     [](const script_item& a, const script_item& b) { return a.time < b.time; });
    *out = items;
    return true;
}
