// The build's code page 932 copies of the program's sources (tools/cp932_source):
// which characters are turned into escapes and which are left alone, the
// sources it refuses, and, under g++, objects identical to what
// -fexec-charset=CP932 makes of the originals.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <cstdlib>
#include <string>
#include <vector>
#include "support/run_lurvik.h"
#include "support/wave_bytes.h"

namespace {

struct converted {
    LurvikRun run;
    std::string copy; // the copy without its #line
    std::string line; // the #line that begins it
};

converted convert(const TempDir& dir, const std::string& text) {
    std::string in = dir.write("in.cpp", text);
    converted c;
    c.run = run_program(CP932_SOURCE_BIN, {in, dir.path() + "/out.cpp"});
    Bytes out = read_host_file(dir.path() + "/out.cpp");
    std::string s(out.begin(), out.end());
    size_t nl = s.find('\n');
    if (nl != std::string::npos) {
        c.line = s.substr(0, nl);
        c.copy = s.substr(nl + 1);
    }
    return c;
}

TEST(Cp932Source, ConvertsOnlyOrdinaryLiterals) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"\"あ\"", "\"\\202\\240\""},
        // Second bytes 0x5C are escapes too, never a backslash; every escape
        // has three digits, so a digit after it stays a digit.
        {"\"表ソ\"", "\"\\225\\134\\203\\134\""},
        {"\"あ1\"", "\"\\202\\2401\""},
        {"\"ｱ≦※　\"", "\"\\261\\201\\205\\201\\246\\201\\100\""},
        {"'あ'", "'\\202\\240'"},
        {"\"\\\"あ\\\\\"", "\"\\\"\\202\\240\\\\\""},
        {"return\"あ\";", "return\"\\202\\240\";"},
        {"x = 1'000 + 'a'; f(\"あ\");", "x = 1'000 + 'a'; f(\"\\202\\240\");"},
        {"f(\"a\" \"あ\")", "f(\"a\" \"\\202\\240\")"},
        // Left as they are: prefixed literals, raw strings without non-ASCII,
        // comments (a line comment goes on past a backslash at its end).
        {"u8\"あ\" u\"あ\" U\"あ\" L\"あ\" u8'a'", "u8\"あ\" u\"あ\" U\"あ\" L\"あ\" u8'a'"},
        {"R\"x(a\"b)x\" u8R\"(あ)\"", "R\"x(a\"b)x\" u8R\"(あ)\""},
        {"// \"あ\n/* \"あ\" */ \"い\"", "// \"あ\n/* \"あ\" */ \"\\202\\242\""},
        {"// a \\\n\"あ\"\n", "// a \\\n\"あ\"\n"},
        {"int あ = 0;", "int あ = 0;"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        converted r = convert(dir, c.in);
        EXPECT_EQ(r.run.status, 0) << c.in << ": " << r.run.err;
        EXPECT_EQ(r.copy, c.out) << c.in;
        EXPECT_EQ(r.line, "#line 1 \"" + dir.path() + "/in.cpp\"");
    }
}

TEST(Cp932Source, RefusesWhatItCannotCopyFaithfully) {
    const struct {
        const char* in;
        const char* reason;
    } cases[] = {
        {"\n\nR\"(あ)\"", ":3: a non-ASCII character in a raw string"},
        {"\"😀\"", ":1: 😀 has no code page 932 form"},
        {"\"\xff\"", ":1: not UTF-8"},
        {"\"\xe3\x81\"", ":1: not UTF-8"},
        {"\"\xc0\xaf\"", ":1: not UTF-8"},
        {"\n\"\\あ\"", ":2: a backslash before a non-ASCII character"},
        {"u8\"a\" \"あ\"", ":1: a converted literal joined to a prefixed one"},
        {"\"あ\"\n/* */ L\"a\"", ":2: a converted literal joined to a prefixed one"},
        {"\"あ", ":1: unterminated literal"},
        {"/* \"あ\"", ":1: unterminated comment"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        converted r = convert(dir, c.in);
        EXPECT_EQ(r.run.status, 1) << c.in;
        EXPECT_EQ(r.run.err.rfind("cp932_source: " + dir.path() + "/in.cpp" + c.reason, 0), 0u) << r.run.err;
        // Nothing is left behind: no copy, no half-written one.
        EXPECT_TRUE(read_host_file(dir.path() + "/out.cpp").empty()) << c.in;
        EXPECT_TRUE(read_host_file(dir.path() + "/out.cpp.tmp").empty()) << c.in;
    }
}

TEST(Cp932Source, HeadersMustNeedNoCopy) {
    TempDir dir;
    std::string good = dir.write("good.h", std::string("// ソ\nconst char* a = u8\"あ\";\n"));
    std::string bad = dir.write("bad.h", std::string("\nconst char* a = \"あ\";\n"));
    EXPECT_EQ(run_program(CP932_SOURCE_BIN, {"--check", good}).status, 0);
    LurvikRun r = run_program(CP932_SOURCE_BIN, {"--check", good, bad});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("cp932_source: " + bad + ":2: ", 0), 0u) << r.err;
}

// Under g++, each copy the build made must compile to exactly the object that
// -fexec-charset=CP932 makes of its original: the program's sources, and a
// fixture of the awkward cases.
TEST(Cp932Source, CopiesCompileAsTheCharsetOptionDoes) {
    if (std::string(LURVIK_CXX_ID) != "GNU") GTEST_SKIP() << "needs g++'s -fexec-charset";
    std::vector<std::string> sources = {"tests/fixtures/cp932_literals.cpp"};
    for (const char* dir : {"app", "wave", "engine", "softplay", "pcm86"}) {
        LurvikRun ls = run_program("/bin/sh", {"-c", std::string("cd ") + LURVIK_SOURCE_DIR + " && ls src/" + dir + "/*.cpp"});
        ASSERT_EQ(ls.status, 0);
        for (size_t at = 0, nl; (nl = ls.out.find('\n', at)) != std::string::npos; at = nl + 1)
            sources.push_back(ls.out.substr(at, nl - at));
    }
    ASSERT_GT(sources.size(), 10u);
    TempDir work;
    // Four pairs at a time; a compile that fails leaves its object missing.
    std::string script = "set -e; cd " + std::string(LURVIK_SOURCE_DIR) + "\n";
    for (size_t i = 0; i < sources.size(); i++) {
        // The copy keeps the original's file name, which the object records.
        std::string copy = work.mkdir(std::to_string(i)) + sources[i].substr(sources[i].rfind('/'));
        std::string flags = " -std=c++20 -O0 -Isrc -c -o " + work.path() + "/";
        script += std::string(CP932_SOURCE_BIN) + " " + sources[i] + " " + copy + "\n";
        script += "( " LURVIK_CXX + flags + "a" + std::to_string(i) + ".o -fexec-charset=CP932 " + sources[i] +
                  " && " LURVIK_CXX + flags + "b" + std::to_string(i) + ".o " + copy + " ) &\n";
        if (i % 4 == 3) script += "wait\n";
    }
    script += "wait\n";
    LurvikRun build = run_program("/bin/sh", {"-c", script}, LurvikOptions().timeout(300));
    ASSERT_EQ(build.status, 0) << build.err;
    for (size_t i = 0; i < sources.size(); i++) {
        Bytes a = read_host_file(work.path() + "/a" + std::to_string(i) + ".o");
        Bytes b = read_host_file(work.path() + "/b" + std::to_string(i) + ".o");
        ASSERT_FALSE(a.empty()) << sources[i];
        EXPECT_TRUE(a == b) << sources[i] << ": the objects differ";
    }
}

} // namespace
