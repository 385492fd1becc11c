// The environment texts on any bytes: LURVIK_MACHINE's items (the machine's
// and the sound stage's), LURVIK_KEYS'
// script and LURVIK_DRIVES' mappings either parse into values in their
// ranges, or name the variable and an item of the text (or an empty item) as
// the one that does not parse, the item shown as host_text_shown shows it:
// no control byte, at most its first 80 characters.
#include <cstring>
#include <string>
#include <vector>
#include "fuzz_support.h"
#include "host/encoding.h"
#include "machine/config.h"
#include "platform/args.h"
#include "sound/settings.h"

namespace {

std::string shown(const std::string& item) { return host_text_shown(item); }

// "VARIABLE..." naming an empty item, or quoting between 'open' and 'close'
// (the message's own words around the item) an item of 'text' (split at
// 'separator') in its shown form.
void check_error(const std::string& text, const std::string& error, const char* variable, const char* open,
                 const char* close, char separator) {
    fuzz_check(error.rfind(variable, 0) == 0, "the error names its variable");
    for (unsigned char c : error) fuzz_check(c >= 0x20 && c != 0x7F, "the error holds no control byte");
    if (error.find("empty item") != std::string::npos) return;
    size_t from = error.find(open), to = error.rfind(close);
    fuzz_check(from != std::string::npos && to != std::string::npos && to >= from + std::strlen(open),
               "the error quotes the item");
    from += std::strlen(open);
    std::string quoted = error.substr(from, to - from);
    bool found = false;
    for (size_t start = 0; !found && start <= text.size();) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        found = shown(text.substr(start, end - start)) == quoted;
        start = end + 1;
    }
    fuzz_check(found, "the item named is one of the text's, shown");
    fuzz_check(quoted.size() <= 4 * SHOWN_MAX_CHARS + 3, "the item shown is bounded");
}

bool is_fm_base(uint16_t b) { return b == 0 || b == 0x188 || b == 0x288 || b == 0x88; }

void machine_items(const std::string& text) {
    // The sound stage's items (analog=) beside the machine's.
    sound_settings s;
    std::string sound_bad;
    if (!parse_sound_items(text.c_str(), &s, &sound_bad, shown))
        check_error(text, sound_bad, "LURVIK_MACHINE", "item \"", "\" (", ',');
    else fuzz_check(s.analog == ANALOG_LINE || s.analog == ANALOG_MACHINE, "the analog stage is one of two");
    machine_config c{};
    std::string bad;
    if (!parse_machine_items(text.c_str(), &c, &bad, sound_is_item, shown)) {
        check_error(text, bad, "LURVIK_MACHINE", "item \"", "\"", ',');
        return;
    }
    fuzz_check(c.pcm86_id >= -1 && c.pcm86_id <= 0xFF, "the board's ID is a byte, or none");
    fuzz_check(c.far_heap <= FAR_HEAP_MAX, "the far heap is at most its limit");
    for (int i = 0; i < 3; i++) {
        fuzz_check(is_fm_base(c.fm_base[i]), "an SSG sits at one of its ports");
        for (int j = 0; j < i; j++) fuzz_check(c.fm_base[i] == 0 || c.fm_base[i] != c.fm_base[j], "no port twice");
    }
}

void keys(const std::string& text) {
    std::vector<script_item> items;
    std::string bad;
    if (!parse_keys(text.c_str(), &items, &bad, shown)) {
        check_error(text, bad, "LURVIK_KEYS", "item \"", "\"", ',');
        return;
    }
    for (const script_item& k : items) {
        fuzz_check(k.code == SCRIPT_SIGINT || (k.code >= 0 && k.code <= 0xFF), "a key is a byte, or ctrl-c");
        fuzz_check(k.time <= 1000001 * TICKS_PER_SECOND, "a key's time is at most a million seconds");
    }
}

void drives(const std::string& text) {
    std::vector<drive_mapping> mappings;
    std::string bad;
    if (!parse_drives(text.c_str(), &mappings, &bad)) {
        check_error(text, bad, "LURVIK_DRIVES", "at \"", "\": give", ';');
        return;
    }
    bool seen[26] = {};
    for (const drive_mapping& m : mappings) {
        int letter = m.letter | 0x20;
        fuzz_check(letter >= 'a' && letter <= 'z', "a drive is a letter");
        fuzz_check(!seen[letter - 'a'], "each letter once");
        seen[letter - 'a'] = true;
        fuzz_check(text.find(m.folder) != std::string::npos, "a folder is one of the text's");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    text = text.substr(0, text.find('\0'));
    switch (data[0] % 3) {
    case 0: machine_items(text); break;
    case 1: keys(text); break;
    default: drives(text); break;
    }
    return 0;
}
