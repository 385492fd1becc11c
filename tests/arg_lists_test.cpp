// Folders and playlists named as arguments: the files they hold, in place.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <string>
#include <vector>

#include "support/run_lurvik.h"
#include "support/wave_bytes.h"

namespace {

// Runs lurvik on temporary folders of tiny WAVE files and checks what it does with folders and
// playlists named as arguments. Each test lays out its files in a TempDir, runs the program there,
// then compares the exit status, the error text and the names that played() extracts from the
// output. Most go through run_in; the test that varies the environment calls run_lurvik itself.
const char NO_BOARDS[] = "LURVIK_MACHINE=pcm86=off,fm=off";

// Sixteen 8-bit mono samples at 0x80, the midpoint of unsigned samples: 2 ms of silence at 8000
// Hz, which keeps each run short.
Bytes small_wave() { return WaveBytes().riff().fmt(1, 1, 8000, 8).data(Bytes(16, 0x80)).bytes(); }

// The files that the run reported playing, in order.
std::vector<std::string> played(const std::string& out) {
    std::vector<std::string> names;
    const std::string tail = "] ... played";
    // Each hit is the bracket that closes a name, and the nearest " [" before it opens that name.
    // In " [x.wav] ... played" at is 7 and open is 0, so five characters from index 2 give
    // "x.wav". Files reported as not found lack this tail and are left out.
    for (size_t at = out.find(tail); at != std::string::npos; at = out.find(tail, at + 1)) {
        size_t open = out.rfind(" [", at);
        names.push_back(out.substr(open + 2, at - open - 2));
    }
    return names;
}

LurvikRun run_in(const TempDir& dir, const std::vector<std::string>& args) {
    return run_lurvik(args, LurvikOptions().in(dir.path()).with_env(NO_BOARDS).with_env("LURVIK_CONSOLE=utf8"));
}

TEST(FolderArgs, AFolderPlaysItsSoundFilesInNameOrderInPlace) {
    TempDir dir;
    dir.mkdir("album");
    // Made out of order, so that the folder's own order is not the names'.
    for (const char* name : {"album/c.wav", "album/a.wav", "album/B.WAV", "album/notes.txt"})
        dir.write(name, std::string_view(reinterpret_cast<const char*>(small_wave().data()), small_wave().size()));
    dir.write("x.wav", small_wave());
    LurvikRun r = run_in(dir, {"x.wav", "album", "x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // notes.txt is passed over, and "x" without an extension plays x.wav again. B.WAV comes first,
    // reported in lower case: by byte value 'B' (0x42) sorts before 'a' (0x61).
    EXPECT_EQ(played(r.out), (std::vector<std::string>{"x.wav", "album/b.wav", "album/a.wav", "album/c.wav", "x.wav"}));
}

TEST(FolderArgs, AnEmptyOrUnreadableFolderIsNamed) {
    TempDir dir;
    dir.mkdir("empty");
    LurvikRun r = run_in(dir, {"empty"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "lurvik: \"empty\": the folder holds no sound files\n");
    // Root ignores permission bits, so the locked folder could be read and the message would not
    // appear.
    if (geteuid() != 0) {
        std::string locked = dir.mkdir("locked");
        dir.write("locked/a.wav", small_wave());
        ASSERT_EQ(chmod(locked.c_str(), 0), 0);
        r = run_in(dir, {"locked"});
        // Access is restored before the check, so that the folder can be listed and removed again
        // whatever the result.
        chmod(locked.c_str(), 0700);
        EXPECT_EQ(r.err, "lurvik: \"locked\": the folder cannot be read: Permission denied\n");
    }
}

TEST(PlaylistArgs, EntriesFromThePlaylistsFolderCommentsAndCrlfSkipped) {
    TempDir dir;
    dir.mkdir("lists");
    dir.mkdir("album");
    dir.write("album/one.wav", small_wave());
    dir.write("lists/two.wav", small_wave());
    dir.write("lists/inner.m3u", "two.wav\n");
    const std::string list = "\xEF\xBB\xBF#EXTM3U\r\n"
                             "#EXTINF:1,One\r\n"
                             "../album/one.wav\r\n"
                             "\r\n"
                             "   \r\n"
                             "missing.wav\r\n"
                             "/nothere/x.wav\r\n" +
                             dir.path() + "/lists/two.wav\r\n"
                             "inner.m3u\n"
                             "two.wav";
    dir.write("lists/all.m3u8", list);
    LurvikRun r = run_in(dir, {"lists/all.m3u8"});
    EXPECT_EQ(r.status, 0);
    // The absolute entry reaches the program in DOS form; a playlist in the
    // playlist is handed over as it is, and the program finds it no RIFF file.
    std::string abs_dos = dir.path() + "/lists/two.wav";
    // tolower needs a value in unsigned char range, hence the cast for path bytes above 0x7F.
    for (char& c : abs_dos) c = c == '/' ? '\\' : char(std::tolower(static_cast<unsigned char>(c)));
    // Relative entries get the playlist's folder as prefix. two.wav is named twice, by absolute
    // and by relative path, and plays twice: duplicates are kept.
    EXPECT_EQ(played(r.out), (std::vector<std::string>{"lists/../album/one.wav", abs_dos, "lists/two.wav"}));
    EXPECT_EQ(r.err, "lurvik: \"lists/all.m3u8\": line 7: \"/nothere/x.wav\": no such host path\n"
                     " [lists/missing.wav] - not found\n"
                     " [lists/inner.m3u] - not RIFF file\n");
}

TEST(PlaylistArgs, AnUnreadableOrOverlongPlaylistIsNamed) {
    TempDir dir;
    dir.write("a.wav", small_wave());
    // Work bounded by the playlist's size: past a mebibyte it is no list of files.
    dir.write("long.m3u", "a.wav\n" + std::string(1 << 20, '#'));
    LurvikRun r = run_in(dir, {"long.m3u", "a.wav"});
    EXPECT_EQ(r.status, 0);
    // The playlist is 6 + 1048576 bytes, just over the limit, and is dropped whole: its first line
    // also names a.wav, yet only the argument's a.wav plays.
    EXPECT_EQ(played(r.out), (std::vector<std::string>{"a.wav"}));
    EXPECT_EQ(r.err, "lurvik: \"long.m3u\": the playlist cannot be read: longer than 1048576 bytes\n");
    if (geteuid() == 0) return; // root reads every file
    std::string path = dir.write("p.m3u", "a.wav\n");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    r = run_in(dir, {"p.m3u"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "lurvik: \"p.m3u\": the playlist cannot be read: Permission denied\n");
}

} // namespace

TEST(PlaylistArgs, NoOutputIsMadeOverThePlaylistItself) {
    TempDir dir;
    dir.write("a.wav", small_wave());
    std::string list = dir.write("list.m3u", std::string_view("a.wav\n"));
    struct Case {
        const char* what;
        std::string env;
    };
    const Case cases[] = {
        {"a sound output", "LURVIK_OUT=wav:list.m3u"},
        {"the trace", "LURVIK_TRACE=list.m3u"},
    };
    // Both cases share one playlist, so the second relies on the first having left it intact.
    for (const Case& c : cases) {
        LurvikRun r = run_lurvik({"list.m3u"},
                                 LurvikOptions().in(dir.path()).with_env(NO_BOARDS).with_env(c.env));
        EXPECT_EQ(r.status, 2) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find("list.m3u"), std::string::npos) << c.what << ": " << r.err;
        // Status 2 alone would not show that the file was left untouched before the refusal, so
        // its contents are read back.
        Bytes kept = read_host_file(list);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "a.wav\n") << c.what;
    }
}

TEST(PlaylistArgs, NamesWithWildcardCharactersAreLeftOut) {
    // The program would take "*" and "?" as wildcards and play other files.
    TempDir dir;
    dir.write("a1.wav", small_wave());
    dir.write("a2.wav", small_wave());
    dir.write("list.m3u", std::string_view("a?.wav\na1.wav\n"));
    LurvikRun r = run_in(dir, {"list.m3u"});
    EXPECT_EQ(r.status, 0);
    // As a wildcard "a?.wav" would match a1.wav and a2.wav; a single a1.wav shows that the entry
    // was skipped and the next line still played.
    EXPECT_EQ(played(r.out), (std::vector<std::string>{"a1.wav"}));
    EXPECT_NE(r.err.find("\"a?.wav\": a name with * or ? would be a wildcard; not played"), std::string::npos) << r.err;
}
