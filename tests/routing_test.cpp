// A folder output's names: each input's own, those that would share one
// taking their extension and then a number, one line per shared name.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "host/routing.h"

namespace {

TEST(Routing, InputsThatWouldShareANameGetTheirOwn) {
    const struct {
        std::vector<std::string> inputs;
        const char* extension;
        std::vector<std::string> names;
        size_t lines; // of renames
    } cases[] = {
        {{"a.wav", "dir/b.WAV", "noext", ".hidden"}, ".wav", {"a.wav", "b.wav", "noext.wav", ".hidden.wav"}, 0},
        {{"song.flac", "song.ogg", "song.aiff"}, ".wav", {"song-flac.wav", "song-ogg.wav", "song-aiff.wav"}, 1},
        {{"x/tune.wav", "y/tune.wav"}, ".flac", {"tune-wav.flac", "tune-wav-2.flac"}, 1},
        // A name taken in full by another input is numbered past it.
        {{"song.flac", "song.ogg", "song-flac.wav"}, ".wav", {"song-flac.wav", "song-ogg.wav", "song-flac-2.wav"}, 1},
        // Without an extension to take, the number alone.
        {{"x/song", "y/song.wav"}, ".wav", {"song.wav", "song-wav.wav"}, 1},
        {{"x/song", "y/song"}, ".wav", {"song.wav", "song-2.wav"}, 1},
        {{"a.wav", "b.wav", "a.aiff", "b.aiff"}, ".wav", {"a-wav.wav", "b-wav.wav", "a-aiff.wav", "b-aiff.wav"}, 2},
    };
    for (const auto& c : cases) {
        std::vector<std::string> renamed;
        std::vector<std::string> names = routing_names(c.inputs, c.extension, "out/", &renamed);
        EXPECT_EQ(names, c.names) << c.inputs[0];
        EXPECT_EQ(renamed.size(), c.lines) << c.inputs[0];
    }
    std::vector<std::string> renamed;
    routing_names({"song.flac", "song.ogg"}, ".wav", "out/", &renamed);
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_EQ(renamed[0], "inputs that would share the output out/song.wav get their own: song.flac -> out/song-flac.wav, "
                          "song.ogg -> out/song-ogg.wav");
}

} // namespace
