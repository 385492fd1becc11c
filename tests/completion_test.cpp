// The bash completion (packaging/lurvik.bash-completion): loaded into bash as
// bash-completion loads it, its function offers the options, the commands, file
// names and the LURVIK_* variable names for the word being completed.
#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "support/run_lurvik.h"
#include "support/wave_bytes.h"

namespace {

const std::string SOURCE = LURVIK_SOURCE_DIR;
const std::string COMPLETION = SOURCE + "/packaging/lurvik.bash-completion";

// bash's path, or empty when the machine has none.
std::string find_bash() {
    LurvikRun r = run_program("/bin/sh", {"-c", "command -v bash"});
    std::string path = r.out.substr(0, r.out.find('\n'));
    return r.status == 0 ? path : "";
}

// The words offered for the last of 'words' (the command line after
// "lurvik"), by the function that the file registers for lurvik with
// complete -F, as bash would call it. 'ok' is false when the file does not
// load or registers no such function.
struct Offered {
    bool ok = false;
    std::set<std::string> words;
    std::string err;
};

Offered complete_words(const std::string& bash, const std::vector<std::string>& words, const std::string& cwd = "") {
    const std::string script = R"sh(
source "$1" || exit 3
shift
spec=$(complete -p lurvik) || exit 4
f=${spec#*-F }
f=${f%% *}
COMP_WORDS=(lurvik "$@")
COMP_CWORD=$#
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
"$f" lurvik "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}" || exit 5
printf '%s\n' "${COMPREPLY[@]}"
)sh";
    std::vector<std::string> args = {"--norc", "--noprofile", "-c", script, "bash", COMPLETION};
    args.insert(args.end(), words.begin(), words.end());
    LurvikRun r = run_program(bash, args, LurvikOptions().in(cwd));
    Offered o;
    o.ok = r.status == 0;
    o.err = r.err;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) o.words.insert(line);
    return o;
}

std::string joined(const std::set<std::string>& words) {
    std::string s;
    for (const std::string& w : words) s += "[" + w + "] ";
    return s;
}

class Completion : public ::testing::Test {
protected:
    void SetUp() override {
        bash = find_bash();
        if (bash.empty()) GTEST_SKIP() << "no bash on this machine";
    }
    std::string bash;
};

TEST_F(Completion, OffersTheOptionsAndCommandsThatBeginTheWord) {
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> offered;
        std::vector<std::string> not_offered;
    };
    const Case cases[] = {
        {{"/ps"}, {"/psg"}, {"/pcm", "/p", "-psg"}},
        {{"/p"}, {"/p", "/pcm", "/psg"}, {"/beep"}},
        {{"-be"}, {"-beep"}, {"/beep"}},
        {{"/s"}, {"/s"}, {}},
        {{"/?"}, {"/?"}, {}}, // taken as text, not as a pattern
        {{"-"}, {"-p", "-pcm", "-beep", "-psg", "-s", "-v", "-r", "-i", "-d", "-z", "-h", "-?", "--help",
                 "--version", "--list-devices"}, {}},
        {{"--v"}, {"--version"}, {"-v"}},
        {{"--l"}, {"--list-devices"}, {}},
        // A command stands alone: after an option it is not offered.
        {{"/r", "--"}, {}, {"--help", "--version", "--list-devices"}},
        {{"LURVIK_O"}, {"LURVIK_OUT="}, {"LURVIK_MACHINE="}},
    };
    for (const Case& c : cases) {
        Offered o = complete_words(bash, c.words);
        std::string line = c.words.back();
        ASSERT_TRUE(o.ok) << line << ": " << o.err;
        for (const std::string& w : c.offered) EXPECT_EQ(o.words.count(w), 1u) << line << " -> " << joined(o.words);
        for (const std::string& w : c.not_offered)
            EXPECT_EQ(o.words.count(w), 0u) << line << " offers " << w;
    }
}

// Every variable the run reads (its getenv calls) is offered, and nothing else.
TEST_F(Completion, OffersEveryVariableTheRunReads) {
    std::ifstream in(SOURCE + "/src/platform/environment.cpp");
    ASSERT_TRUE(in);
    std::string reader((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::regex getenv_call(R"re(getenv\("(LURVIK_[A-Z_]+)"\))re");
    std::set<std::string> read;
    for (auto m = std::sregex_iterator(reader.begin(), reader.end(), getenv_call); m != std::sregex_iterator(); ++m)
        read.insert((*m)[1].str() + "=");
    ASSERT_GE(read.size(), 7u);
    Offered o = complete_words(bash, {"LURVIK_"});
    ASSERT_TRUE(o.ok) << o.err;
    EXPECT_EQ(o.words, read) << joined(o.words);
}

TEST_F(Completion, OffersFileNamesAbsoluteOrNot) {
    TempDir dir;
    dir.write("song.wav", std::string_view("RIFF"));
    dir.write("solo.flac", std::string_view("fLaC"));
    dir.mkdir("sub");
    Offered o = complete_words(bash, {"/psg", dir.path() + "/so"});
    ASSERT_TRUE(o.ok) << o.err;
    EXPECT_EQ(o.words, (std::set<std::string>{dir.path() + "/song.wav", dir.path() + "/solo.flac"}));
    o = complete_words(bash, {dir.path() + "/s"});
    EXPECT_EQ(o.words.count(dir.path() + "/sub"), 1u) << joined(o.words);
    o = complete_words(bash, {"-beep", "song.wav", "so"}, dir.path());
    EXPECT_EQ(o.words, (std::set<std::string>{"song.wav", "solo.flac"}));
}

} // namespace
