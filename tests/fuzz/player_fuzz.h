// The players' fuzz targets: one input is a few setting bytes and then the
// file; each run is a fresh small machine with the null sink, and a scripted
// STOP early in emulated time, so that no input can make a run last long.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct player_input {
    uint8_t flags = 0;       // the target's own meaning
    uint8_t volume = 1;      // /v
    uint16_t rate = 0;       // /s, 0 = the file's rate
    const uint8_t* file = nullptr;
    size_t file_size = 0;
};
constexpr size_t PLAYER_HEADER = 4; // flags, volume, rate (little-endian)

// The input taken apart; short inputs get the defaults.
player_input player_input_of(const uint8_t* data, size_t size);

// Builds the machine from 'items', with 'keys' scripted (STOP early), and
// the null sink on its pump; the console is quiet and the settings reset.
void player_machine(const std::string& items, const char* keys);
// Renders what is left and closes the sink.
void player_finish();
