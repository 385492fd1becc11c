// The sound stage's items of LURVIK_MACHINE.
#include "sound/settings.h"
#include <strings.h>
#include "machine/config.h"
#include "machine/text_items.h"

// Picks the sound stage's items out of a comma-separated settings text by their prefix and turns
// the value after it into an analog stage, stopping at the first value it does not know.
static constexpr char ANALOG[] = "analog=";
// Without the terminating zero: 8 - 1 = 7, so the comparison covers the prefix only and
// "analog=machine" leaves "machine".
static constexpr size_t ANALOG_LEN = sizeof ANALOG - 1;

bool sound_is_item(const std::string& item) { return strncasecmp(item.c_str(), ANALOG, ANALOG_LEN) == 0; }

bool parse_sound_items(const char* text, sound_settings* out, std::string* error,
                       std::string (*shown)(const std::string& item)) {
    // Filled locally, so a refused item leaves '*out' untouched even after valid ones.
    sound_settings s;
    for (std::string_view view : split_items(text ? text : "", ',')) {
        std::string item(view);
        if (!sound_is_item(item)) continue;
        // A bare "analog=" gives an empty value here, which matches neither name and is refused.
        const char* value = item.c_str() + ANALOG_LEN;
        if (strcasecmp(value, "line") == 0) {
            s.analog = ANALOG_LINE;
        } else if (strcasecmp(value, "machine") == 0) {
            s.analog = ANALOG_MACHINE;
        } else {
            *error = config_item_error("LURVIK_MACHINE", item, shown) + " (analog= takes line or machine)";
            return false;
        }
    }
    *out = s;
    return true;
}
