// The sound stage's own settings: how the machine is heard, not what it is.
//
// They are items of LURVIK_MACHINE as users write them ("analog=machine"),
// taken here; the machine's parser passes them over (sound_is_item).
#pragma once
#include <string>
#include "machine/config.h"
#include "sound/analog.h"

struct sound_settings {
    analog_stage analog = ANALOG_LINE; // how the outputs reach the ear (analog.h)
};

// True for an item that is the sound stage's ("analog=...", in any case).
bool sound_is_item(const std::string& item);
// The sound stage's items of 'text' (LURVIK_MACHINE; null or empty: the
// defaults), later ones winning; the machine's own items and empty ones are
// left to the machine's parser. True, or false with one line's text in
// '*error' (without "lurvik: " and the line feed) naming the item, shown
// through 'shown' when given (the host's bounded, visible form). Pure.
bool parse_sound_items(const char* text, sound_settings* out, std::string* error,
                       config_item_shown shown = nullptr);
