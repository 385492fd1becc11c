// The rooms of the source tree and the includes between them: the program's
// rooms reach the emulated machine and the host only through the platform,
// share their settings through src/settings, and reach into one another only
// where one drives the other.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::set<std::string> PROGRAM_ROOMS = {"app", "settings", "wave", "engine", "softplay", "pcm86"};
const std::set<std::string> LOWER_ROOMS = {"platform", "machine", "sound", "host"};

// Headers of another program room that a program room may include, beyond
// its own, settings/ and platform/. The walk (wave/), the engine and the
// settings have none.
const std::set<std::pair<std::string, std::string>> ALLOWED = {
    {"app", "pcm86/pcm86_player.h"},   // the app picks and runs a player
    {"app", "softplay/player.h"},
    {"app", "wave/info.h"},            // and the chunk report
    {"softplay", "app/keys.h"},        // the players hook the stop and skip keys
    {"pcm86", "app/keys.h"},
    {"softplay", "engine/engine.h"},   // the software player drives the engine
    {"softplay", "wave/wave.h"},       // both players walk the file's chunks
    {"pcm86", "wave/wave.h"},
};

struct include_line {
    std::string file; // relative to src/
    std::string room; // the including file's room
    std::string target;
};

std::vector<include_line> includes_of(const std::set<std::string>& rooms) {
    const std::regex quoted(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::vector<include_line> out;
    fs::path src = fs::path(LURVIK_SOURCE_DIR) / "src";
    for (const std::string& room : rooms) {
        if (!fs::is_directory(src / room)) continue;
        for (const auto& entry : fs::directory_iterator(src / room)) {
            std::string ext = entry.path().extension().string();
            if (ext != ".h" && ext != ".cpp") continue;
            std::ifstream in(entry.path());
            std::string line;
            std::smatch m;
            while (std::getline(in, line))
                if (std::regex_search(line, m, quoted))
                    out.push_back({room + "/" + entry.path().filename().string(), room, m[1].str()});
        }
    }
    return out;
}

std::string room_of(const std::string& target) {
    size_t slash = target.find('/');
    return slash == std::string::npos ? "" : target.substr(0, slash);
}

} // namespace

TEST(Rooms, ProgramRoomsIncludeOnlyWhatTheyMay) {
    std::vector<include_line> lines = includes_of(PROGRAM_ROOMS);
    ASSERT_FALSE(lines.empty()) << "no sources found under " << LURVIK_SOURCE_DIR;
    for (const include_line& l : lines) {
        std::string to = room_of(l.target);
        if (to == l.room || to == "platform" || to == "settings") continue;
        EXPECT_FALSE(LOWER_ROOMS.count(to)) << l.file << " includes " << l.target
                                            << ": the program sees the machine and the host through the platform";
        if (PROGRAM_ROOMS.count(to)) {
            EXPECT_TRUE(ALLOWED.count({l.room, l.target})) << l.file << " includes " << l.target;
        }
    }
}

TEST(Rooms, LowerRoomsNeverIncludeTheProgram) {
    for (const include_line& l : includes_of(LOWER_ROOMS))
        EXPECT_FALSE(PROGRAM_ROOMS.count(room_of(l.target))) << l.file << " includes " << l.target;
}

// The emulated machine is the hardware and its sound log: it knows nothing of
// how it is heard (the sound stage) or of the host; the sound stage, used by
// the host alone, knows the machine's sound log and nothing of the host.
TEST(Rooms, MachineAndSoundStageKnowNothingAbove) {
    const std::set<std::pair<std::string, std::string>> above = {
        {"machine", "sound"}, {"machine", "host"}, {"machine", "platform"}, {"sound", "host"}, {"sound", "platform"}};
    for (const include_line& l : includes_of({"machine", "sound"}))
        EXPECT_FALSE(above.count({l.room, room_of(l.target)})) << l.file << " includes " << l.target;
}
