// The user's documents: the manual page renders without a warning, as groff
// and man show it, and carries the program's version; the manual page,
// --help and README name every LURVIK_* variable that the run reads.
#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include "support/run_lurvik.h"

namespace {

const std::string SOURCE = LURVIK_SOURCE_DIR;
const std::string MAN_PAGE = SOURCE + "/doc/lurvik.1";

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

LurvikRun shell(const std::string& command) { return run_program("/bin/sh", {"-c", command}); }

TEST(Docs, ManualPageRendersWithoutWarnings) {
    for (std::string command : {"groff -man -ww -z -Tutf8 " + MAN_PAGE, "MANWIDTH=80 man --warnings -l " + MAN_PAGE}) {
        LurvikRun r = shell(command + " >/dev/null");
        EXPECT_EQ(r.status, 0) << command << ": " << r.err;
        EXPECT_EQ(r.err, "") << command;
    }
    // And it says something: the sections a manual page has.
    LurvikRun text = shell("MANWIDTH=80 man -l " + MAN_PAGE + " 2>/dev/null");
    for (std::string heading : {"\nNAME\n", "\nSYNOPSIS\n", "\nOPTIONS\n", "\nKEYS\n", "\nENVIRONMENT\n",
                                "\nEXIT STATUS\n", "\nEXAMPLES\n"})
        EXPECT_NE(text.out.find(heading), std::string::npos) << heading;
}

TEST(Docs, ManualPageCarriesTheVersion) {
    LurvikRun version = run_lurvik({"--version"});
    std::string first = version.out.substr(0, version.out.find('\n')); // "lurvik 1.50"
    std::string page = read_text(MAN_PAGE);
    std::string th = page.substr(0, page.find('\n'));
    EXPECT_NE(th.find("\"" + first + "\""), std::string::npos) << th;
}

TEST(Docs, EveryVariableIsDocumented) {
    // The variables are read in one place.
    std::string reader = read_text(SOURCE + "/src/platform/environment.cpp");
    std::set<std::string> names;
    std::regex getenv_call(R"re(getenv\("(LURVIK_[A-Z_]+)"\))re");
    for (auto m = std::sregex_iterator(reader.begin(), reader.end(), getenv_call); m != std::sregex_iterator(); ++m)
        names.insert((*m)[1]);
    ASSERT_GE(names.size(), 1u);
    std::string help = run_lurvik({"--help"}).out;
    std::string page = read_text(MAN_PAGE), readme = read_text(SOURCE + "/README.md");
    for (const std::string& name : names) {
        EXPECT_NE(help.find(name), std::string::npos) << name << " in --help";
        EXPECT_NE(page.find(".B " + name + "\n"), std::string::npos) << name << " in the manual page";
        EXPECT_NE(readme.find("`" + name + "`"), std::string::npos) << name << " in README.md";
    }
}

} // namespace
