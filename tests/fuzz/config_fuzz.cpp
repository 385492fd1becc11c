// The machine's environment texts on any bytes: LURVIK_MACHINE's items and
// LURVIK_KEYS' script either parse into values in their ranges, or name an
// item of the text as the one that does not parse.
#include <string>
#include <vector>
#include "fuzz_support.h"
#include "machine/config.h"
#include "machine/memory.h"

namespace {

bool is_fm_base(uint16_t b) { return b == 0 || b == 0x188 || b == 0x288 || b == 0x88; }

void machine_items(const std::string& text) {
    machine_config c{};
    std::string bad;
    if (!parse_machine_items(text.c_str(), &c, &bad)) {
        fuzz_check(text.find(bad) != std::string::npos, "the item named is one of the text's");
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
    if (!parse_keys(text.c_str(), &items, &bad)) {
        fuzz_check(text.find(bad) != std::string::npos, "the item named is one of the text's");
        return;
    }
    for (const script_item& k : items) {
        fuzz_check(k.code == SCRIPT_SIGINT || (k.code >= 0 && k.code <= 0xFF), "a key is a byte, or ctrl-c");
        fuzz_check(k.time <= 1000001 * TICKS_PER_SECOND, "a key's time is at most a million seconds");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    text = text.substr(0, text.find('\0'));
    if (data[0] & 1) keys(text);
    else machine_items(text);
    return 0;
}
