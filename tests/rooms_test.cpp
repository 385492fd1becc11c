// The rooms of the source tree and their order: every room includes its own
// headers and those of rooms below it, never above or beside; the program
// reaches the emulated machine and the host only through the platform.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The house from the top down, in one place. A room may include its own
// headers and those of any room on a lower line; rooms on one line know
// nothing of one another. The platform tells the host what the program did
// through host/program_events.h, and hands it there what the host needs of
// the platform (the host, below, cannot include it).
const std::vector<std::vector<std::string>> LEVELS = {
    {"app"},                    // the command line and the loop over files
    {"softplay", "pcm86"},      // the players
    {"engine", "wave", "keys"}, // what they drive, walk and hook
    {"settings"},               // the run's shared settings
    {"platform"},               // what the program sees, and the start-up
    {"host"},                   // the real OS, and run control
    {"sound"},                  // the mixer and the analog stage
    {"machine"},                // the emulated PC-98
};

// The program's rooms are those above the platform, compiled from code page
// 932 copies (CMakeLists.txt's PROGRAM_DIRS); they see the machine, the sound
// stage and the host only through the platform.
const std::set<std::string> BEHIND_THE_PLATFORM = {"host", "sound", "machine"};

// The sound stage is the host's alone, with one exception: the start-up
// (platform/environment.cpp) hands LURVIK_MACHINE's text to the sound
// stage's own parser for the items of how the machine is heard, as it hands
// every variable's text to the parser of the room it sets.
const std::set<std::pair<std::string, std::string>> SOUND_STAGE_USERS_BESIDE_THE_HOST = {
    {"platform", "sound/settings.h"},
};

// The host's run control is told what the program did only through
// host/program_events.h: the platform includes none of its headers.
const std::set<std::string> RUN_CONTROL_HEADERS = {"host/run_control.h", "host/now_playing.h"};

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

size_t level_of(const std::string& room) {
    for (size_t i = 0; i < LEVELS.size(); i++)
        for (const std::string& r : LEVELS[i])
            if (r == room) return i;
    return LEVELS.size();
}

std::set<std::string> rooms_above(size_t end) {
    std::set<std::string> out;
    for (size_t i = 0; i < end && i < LEVELS.size(); i++) out.insert(LEVELS[i].begin(), LEVELS[i].end());
    return out;
}

std::set<std::string> all_rooms() { return rooms_above(LEVELS.size()); }
std::set<std::string> program_rooms() { return rooms_above(level_of("platform")); }

} // namespace

// A new directory under src/ is a room and has its place in the order.
TEST(Rooms, EveryDirectoryHasItsLevel) {
    for (const auto& entry : fs::directory_iterator(fs::path(LURVIK_SOURCE_DIR) / "src")) {
        if (!entry.is_directory()) continue;
        std::string room = entry.path().filename().string();
        EXPECT_LT(level_of(room), LEVELS.size()) << "src/" << room << " has no place in LEVELS";
    }
}

TEST(Rooms, EachRoomIncludesOnlyItselfAndRoomsBelow) {
    std::vector<include_line> lines = includes_of(all_rooms());
    ASSERT_FALSE(lines.empty()) << "no sources found under " << LURVIK_SOURCE_DIR;
    for (const include_line& l : lines) {
        std::string to = room_of(l.target);
        if (to == l.room) continue;
        EXPECT_LT(level_of(to), LEVELS.size()) << l.file << " includes " << l.target << ": not a room";
        EXPECT_GT(level_of(to), level_of(l.room)) << l.file << " includes " << l.target << ": not below it";
    }
}

TEST(Rooms, ProgramSeesTheMachineAndTheHostThroughThePlatform) {
    for (const include_line& l : includes_of(program_rooms()))
        EXPECT_FALSE(BEHIND_THE_PLATFORM.count(room_of(l.target))) << l.file << " includes " << l.target;
}

TEST(Rooms, SoundStageIsTheHostsAlone) {
    for (const include_line& l : includes_of(all_rooms())) {
        if (room_of(l.target) != "sound" || l.room == "sound" || l.room == "host") continue;
        EXPECT_TRUE(SOUND_STAGE_USERS_BESIDE_THE_HOST.count({l.room, l.target})) << l.file << " includes " << l.target;
    }
}

TEST(Rooms, PlatformTellsRunControlThroughProgramEvents) {
    for (const include_line& l : includes_of({"platform"}))
        EXPECT_FALSE(RUN_CONTROL_HEADERS.count(l.target)) << l.file << " includes " << l.target;
}

// The program rooms are exactly the directories compiled from code page 932
// copies: a room left out of PROGRAM_DIRS would be compiled with its literals
// in UTF-8.
TEST(Rooms, ProgramRoomsAreTheCodePage932Directories) {
    std::ifstream in(fs::path(LURVIK_SOURCE_DIR) / "CMakeLists.txt");
    const std::regex dirs(R"(^\s*set\(PROGRAM_DIRS\s+([^)]*)\))");
    std::string line;
    std::smatch m;
    std::set<std::string> listed;
    while (std::getline(in, line))
        if (std::regex_search(line, m, dirs)) {
            std::istringstream words(m[1].str());
            for (std::string w; words >> w;) listed.insert(w);
        }
    EXPECT_EQ(listed, program_rooms());
}

// The program's own code does not know what it runs on: no intrinsics, no
// compiler attributes, builtins, restrict or pragmas, and far memory only through the
// platform's copies (far_write, far_read), never a host pointer into it.
TEST(Rooms, ProgramRoomsArePlainCpp) {
    const std::regex host_only(R"(intrin\.h|__builtin|__attribute__|__restrict|\[\[gnu::|far_host|machine_ram|#\s*pragma\s+GCC)");
    fs::path src = fs::path(LURVIK_SOURCE_DIR) / "src";
    for (const std::string& room : program_rooms()) {
        if (!fs::is_directory(src / room)) continue;
        for (const auto& entry : fs::directory_iterator(src / room)) {
            std::ifstream in(entry.path());
            std::string line;
            for (int n = 1; std::getline(in, line); n++)
                EXPECT_FALSE(std::regex_search(line, host_only))
                    << room << "/" << entry.path().filename().string() << ":" << n << ": " << line;
        }
    }
}
