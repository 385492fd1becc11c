// The players' fuzz targets' shared part.
#include "player_fuzz.h"
#include <cstdlib>
#include "fuzz_support.h"
#include "host/renderer.h"
#include "machine/machine.h"
#include "settings/settings.h"

// The file part points into the input rather than copying it, so it lives only as long as the
// input does. Exactly four bytes give settings and an empty file.
player_input player_input_of(const uint8_t* data, size_t size) {
    player_input in;
    if (size >= PLAYER_HEADER) {
        in.flags = data[0];
        in.volume = data[1];
        in.rate = uint16_t(data[2] | data[3] << 8);
        in.file = data + PLAYER_HEADER;
        in.file_size = size - PLAYER_HEADER;
    } else {
        in.file = data;
        in.file_size = size;
    }
    return in;
}

void player_machine(const std::string& items, const char* keys) {
    fuzz_quiet_console();
    // The reset comes before a target sets its own modes, so those must be assigned after this
    // function returns.
    settings_reset();
    fuzz_check(machine_init(items.c_str(), keys) == 0, "the machine's items parse");
    // The renderer hooks its pump, with the null sink.
    fuzz_check(renderer_init("null") == 0, "the null sink opens");
}

void player_finish() {
    renderer_finish();
}
