// LURVIK_MACHINE's analog= item: the sound stage's, beside the machine's items.
#include <gtest/gtest.h>
#include <string>
#include "machine/config.h"
#include "sound/settings.h"

namespace {

// analog= is how the machine is heard, not what is fitted: a preset anywhere
// in the text leaves it, and the machine's parser passes it over.
TEST(SoundSettings, AnalogStageBesideTheMachinesItems) {
    struct analog_case {
        const char* text;
        analog_stage analog;
    };
    const analog_case cases[] = {
        {nullptr, ANALOG_LINE},
        {"", ANALOG_LINE},
        {"analog=line", ANALOG_LINE},
        {"analog=machine", ANALOG_MACHINE},
        {"ANALOG=Machine", ANALOG_MACHINE},
        {"analog=machine,pc9801-beep", ANALOG_MACHINE},
        {"pc9801-beep,analog=machine,analog=line", ANALOG_LINE},
    };
    for (const analog_case& c : cases) {
        std::string error;
        sound_settings s;
        s.analog = c.analog == ANALOG_MACHINE ? ANALOG_LINE : ANALOG_MACHINE; // overwritten whole
        ASSERT_TRUE(parse_sound_items(c.text, &s, &error)) << c.text << error;
        EXPECT_EQ(s.analog, c.analog) << c.text;
        machine_config m;
        EXPECT_TRUE(parse_machine_items(c.text, &m, &error, sound_is_item)) << c.text << error;
    }
}

// A bad analog= value is named with what the item takes; the machine's own
// items, good or bad, and empty items are not the sound stage's to judge.
TEST(SoundSettings, BadValuesNamedWithWhatTheyTake) {
    struct error_case {
        const char* text;
        const char* error; // null: parses
    };
    const error_case cases[] = {
        {"analog=speaker", "LURVIK_MACHINE: cannot use the item \"analog=speaker\" (analog= takes line or machine)"},
        {"analog=", "LURVIK_MACHINE: cannot use the item \"analog=\" (analog= takes line or machine)"},
        {"pc9821,Analog=on,analog=line", "LURVIK_MACHINE: cannot use the item \"Analog=on\" (analog= takes line or machine)"},
        {"nosuch,,", nullptr},
        {"analogue=machine", nullptr},
    };
    for (const error_case& c : cases) {
        std::string error;
        sound_settings s;
        bool ok = parse_sound_items(c.text, &s, &error);
        EXPECT_EQ(ok, c.error == nullptr) << c.text;
        if (c.error) {
            EXPECT_EQ(error, c.error) << c.text;
        }
    }
    // Without the sound stage's say, the machine takes analog= for no item of its own.
    std::string error;
    machine_config m;
    EXPECT_FALSE(parse_machine_items("analog=machine", &m, &error));
    EXPECT_EQ(error, "LURVIK_MACHINE: cannot use the item \"analog=machine\"");
}

} // namespace
