// Directory services: path split/merge, DOS wildcards, find-first/next and opening on the host.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>
#include "host/encoding.h"
#include "host/hostfs.h"
#include "host/outputs.h"
#include "platform/args.h"
#include "platform/console.h"
#include "platform/dosdir.h"
#include "platform/dosfile.h"
#include "support/wave_bytes.h"

namespace {

struct Split {
    std::string drive, dir, name, ext;
    int flags;
};

Split split(const std::string& path) {
    static char drive[DOS_MAXDRIVE], dir[DOS_MAXDIR], name[DOS_MAXFILE], ext[DOS_MAXEXT];
    int flags = dos_fnsplit(path.c_str(), drive, dir, name, ext);
    return {drive, dir, name, ext, flags};
}

std::string merge(const Split& s) {
    static char path[DOS_MAXPATH];
    dos_fnmerge(path, s.drive.c_str(), s.dir.c_str(), s.name.c_str(), s.ext.c_str());
    return path;
}

// All names a find hands out, in order.
std::vector<std::string> find_all(const std::string& pattern) {
    std::vector<std::string> names;
    dos_ffblk ff;
    for (int r = dos_findfirst(pattern.c_str(), &ff, 0); r == 0; r = dos_findnext(&ff)) names.push_back(ff.ff_name);
    return names;
}

// The first byte of a host file opened through the DOS path, or -1 when it does not open.
int first_byte(const std::string& dos_path) {
    dos_file* f = dos_fopen(dos_path.c_str(), "rb");
    if (!f) return -1;
    int c = dos_getc(f);
    dos_fclose(f);
    return c;
}

// A folder mapped as drive T: for the test's life.
struct DriveT {
    TempDir dir;
    DriveT() { host_set_drive('T', dir.path()); }
    ~DriveT() { host_clear_drives(); }
    void file(const std::string& name, uint8_t first) const { dir.write(name, Bytes{first}); }
};

} // namespace

TEST(DosDir, SplitAndMerge) {
    struct Case {
        std::string path;
        Split want;
    } cases[] = {
        {"song", {"", "", "song", "", DOS_FILENAME}},
        {"song.wav", {"", "", "song", ".wav", DOS_FILENAME | DOS_EXTENSION}},
        {"song.", {"", "", "song", ".", DOS_FILENAME | DOS_EXTENSION}},
        {"  a:\\wave\\*.wav", {"a:", "\\wave\\", "*", ".wav", DOS_DRIVE | DOS_DIRECTORY | DOS_FILENAME | DOS_EXTENSION | DOS_WILDCARDS}},
        {"sub/x/s?ng", {"", "sub/x/", "s?ng", "", DOS_DIRECTORY | DOS_FILENAME | DOS_WILDCARDS}},
        {"a\\b/c.d", {"", "a\\b/", "c", ".d", DOS_DIRECTORY | DOS_FILENAME | DOS_EXTENSION}},
        {"my.dir\\song", {"", "my.dir\\", "song", "", DOS_DIRECTORY | DOS_FILENAME}},
        {"a.b.c", {"", "", "a.b", ".c", DOS_FILENAME | DOS_EXTENSION}},
        {"\x95\x5C.wav", {"", "", "\x95\x5C", ".wav", DOS_FILENAME | DOS_EXTENSION}},       // 表: 0x5C second byte
        {"\x95\x5C\\\x95\x5C", {"", "\x95\x5C\\", "\x95\x5C", "", DOS_DIRECTORY | DOS_FILENAME}},
        {"c:", {"c:", "", "", "", DOS_DRIVE}},
        {"\\", {"", "\\", "", "", DOS_DIRECTORY}},
        {"..", {"", "", "..", "", DOS_FILENAME}},
        {"a very long file name.flac", {"", "", "a very long file name", ".flac", DOS_FILENAME | DOS_EXTENSION}},
    };
    for (const Case& c : cases) {
        Split got = split(c.path);
        EXPECT_EQ(got.drive, c.want.drive) << c.path;
        EXPECT_EQ(got.dir, c.want.dir) << c.path;
        EXPECT_EQ(got.name, c.want.name) << c.path;
        EXPECT_EQ(got.ext, c.want.ext) << c.path;
        EXPECT_EQ(got.flags, c.want.flags) << c.path;
    }
}

TEST(DosDir, MergeRebuildsWithTheDefaultExtension) {
    struct Case {
        Split parts;
        std::string want;
    } cases[] = {
        {{"", "", "song", "wav", 0}, "song.wav"},
        {{"", "", "song", ".", 0}, "song."},
        {{"a:", "\\wave", "*", "wav", 0}, "a:\\wave\\*.wav"},
        {{"", "sub/", "x", ".voc", 0}, "sub/x.voc"},
        {{"", "\x95\x5C", "x", ".wav", 0}, "\x95\x5C\\x.wav"}, // a 0x5C second byte is no separator
        {{"", "", "", "", 0}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(merge(c.parts), c.want) << c.want;
}

TEST(DosDir, WildcardsOnNameAndExtension) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.wav", "x.WAV", true},
        {"*.wav", "Song.Wav", true},
        {"*.wav", "x.wave", false},
        {"*.wav", "wav", false},
        {"*.wav", "a.b.wav", true},
        {"*.*", "noext", true},
        {"*", "noext", true},
        {"*", "x.wav", false},
        {"song.", "song", true},
        {"song.", "song.wav", false},
        {"s?ng.wav", "SONG.WAV", true},
        {"song?.wav", "song.wav", true}, // "?" at the end of a part may match nothing
        {"so?g.wav", "sog.wav", false},
        {"*.wa?", "x.wa", true},
        {"a*z.wav", "abcz.wav", true},
        // "*" takes the rest of its part; what follows it there is ignored, as in DOS find-first.
        {"a*z.wav", "abc.wav", true},
        {"S*X.WAV", "song.wav", true},
        {"*a*a*b", "zzz", true},
        {"*a*a*b", "zzz.wav", false},
        {"b*", "abc", false},
        {"*.w*v", "x.wax", true},
        {"*.w*v", "x.mp3", false},
        {"s??g*.wav", "song1.wav", true},
        {"s??g*.wav", "sng1.wav", false},
        {"song.*x", "song", true}, // "*" also takes an empty extension
        {"\x82\x60*.wav", "\x82\x81.wav", true}, // full-width Ａ folds to ａ
        {"?.wav", "\x89\xb9.wav", true},       // "?" takes a whole double-byte character
        {"\x83\x41.wav", "\x83\x61.wav", false}, // ア and ヂ: second bytes are not letters
    };
    for (const Case& c : cases) EXPECT_EQ(dos_name_matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// Patterns that once made the matcher try every split of the name at every
// "*" finish at once: each "*" ends its part.
TEST(DosDir, ManyStarsMatchInOnePass) {
    std::string name(60, 'a');
    EXPECT_TRUE(dos_name_matches("*a*a*a*a*a*a*a*a*b", name.c_str()));
    EXPECT_TRUE(dos_name_matches("a*a*a*a*a*a*a*a*b.*a*a*a*a*a*b", (name + "." + name).c_str()));
    EXPECT_FALSE(dos_name_matches("b*a*a*a*a*a*a*a*a", name.c_str()));
    DriveT t;
    t.file(name, 7);
    t.file(name + "b", 8);
    EXPECT_EQ(find_all("t:\\*a*a*a*a*a*a*a*a*b"), (std::vector<std::string>{name, name + "b"}));
}

// Regular, non-hidden files only, sorted by their CP932 names, handed out in CP932.
TEST(DosDir, FindListsRegularFilesSorted) {
    DriveT t;
    for (const char* name : {"b.wav", "A.WAV", "c.txt", ".hidden.wav", "音楽.wav", "caf\xc3\xa9.wav", "noext"}) t.file(name, 1);
    t.dir.mkdir("dir.wav");
    t.dir.mkdir("Sub");
    t.file("Sub/In.Wav", 2);
    ASSERT_EQ(symlink("b.wav", (t.dir.path() + "/link.wav").c_str()), 0);
    std::vector<std::string> want = {"A.WAV", "b.wav", host_to_cp932("caf\xc3\xa9.wav"), "link.wav", host_to_cp932("音楽.wav")};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(find_all("t:\\*.wav"), want);
    EXPECT_EQ(find_all("T:/*.WAV"), want);
    EXPECT_EQ(find_all("t:\\sub\\*.wav"), std::vector<std::string>{"In.Wav"}) << "folders resolve case-insensitively";
    EXPECT_EQ(find_all("t:\\noext."), std::vector<std::string>{"noext"});
    EXPECT_EQ(find_all("t:\\a.wav"), std::vector<std::string>{"A.WAV"});
    EXPECT_TRUE(find_all("t:\\*.mp3").empty());
    EXPECT_TRUE(find_all("t:\\missing\\*.wav").empty());
    EXPECT_TRUE(find_all("q:\\*.wav").empty()) << "an unmapped drive finds nothing";
    EXPECT_TRUE(find_all("t:\\").empty());
    dos_ffblk ff;
    EXPECT_EQ(dos_findfirst("t:\\*.mp3", &ff, 0), -1);
    EXPECT_EQ(dos_findnext(&ff), -1);
}

// Every name find hands out, lower-cased as the program does it, opens the same file.
TEST(DosDir, FoundNamesLowerCasedOpen) {
    DriveT t;
    const char* names[] = {"MiXeD.WAV", "ＡＢ.wav", "日本.wav", "caf\xc3\xa9.wav", "\xff\xfe.wav", "〜.wav", "\xee\x80\x80.wav",
                           "back\\slash.wav", "c:colon.wav"};
    uint8_t tag = 10;
    for (const char* n : names) t.file(n, tag++);
    t.dir.mkdir("Deep");
    t.dir.mkdir("Deep/Er");
    t.file("Deep/Er/X.wav", 99);
    tag = 10;
    std::vector<std::string> found = find_all("t:\\*.wav");
    ASSERT_EQ(found.size(), std::size(names));
    for (const char* n : names) {
        std::string dos = host_name_to_cp932(n);
        EXPECT_NE(std::find(found.begin(), found.end(), dos), found.end()) << n;
        EXPECT_EQ(first_byte("t:\\" + cp932_fold(dos)), tag) << n;
        tag++;
    }
    EXPECT_EQ(first_byte("t:\\deep\\er\\x.wav"), 99);
    EXPECT_EQ(first_byte("T:/DEEP/er\\X.WAV"), 99);
    EXPECT_EQ(first_byte("t:\\deep\\er\\y.wav"), -1);
    EXPECT_EQ(first_byte("z:\\deep\\er\\x.wav"), -1);
}

// When names differ only in case, the exact spelling opens; else the first in byte order.
TEST(DosDir, ExactCasePreferred) {
    DriveT t;
    t.file("Song.wav", 1);
    t.file("song.wav", 2);
    t.file("SONG.WAV", 3);
    EXPECT_EQ(first_byte("t:\\song.wav"), 2);
    EXPECT_EQ(first_byte("t:\\Song.wav"), 1);
    EXPECT_EQ(first_byte("t:\\SONG.WAV"), 3);
    EXPECT_EQ(first_byte("t:\\sOng.wav"), 3) << "\"SONG.WAV\" sorts first";
}

// Names that differ only in case are each handed out once, and the program's
// lower-cased path of each match opens that very entry, not its twin.
TEST(DosDir, CaseTwinsOpenTheirOwnEntry) {
    DriveT t;
    t.file("A.wav", 1);
    t.file("a.wav", 2);
    t.file("a.WAV", 3);
    t.dir.mkdir("Sub");
    t.dir.mkdir("sub");
    t.file("Sub/X.wav", 4);
    t.file("sub/x.wav", 5);
    struct Case {
        const char* pattern;
        const char* folder; // as the program keeps it from the pattern
        std::vector<int> firsts;
    } cases[] = {
        {"t:\\*.wav", "t:\\", {1, 3, 2}},  // "A.wav" < "a.WAV" < "a.wav"
        {"T:/A.WAV", "T:/", {1, 3, 2}},
        {"t:\\SUB\\*.wav", "t:\\SUB\\", {4}}, // the folder that sorts first
    };
    for (const Case& c : cases) {
        std::vector<int> got;
        dos_ffblk ff;
        for (int r = dos_findfirst(c.pattern, &ff, 0); r == 0; r = dos_findnext(&ff))
            got.push_back(first_byte(cp932_fold(std::string(c.folder) + ff.ff_name)));
        EXPECT_EQ(got, c.firsts) << c.pattern;
    }
}

// A folder, FIFO or device that folds like a regular file never shadows it,
// and opening one never blocks: only regular files open.
TEST(DosDir, OnlyRegularFilesOpen) {
    DriveT t;
    t.file("SONG.WAV", 1);
    ASSERT_EQ(mkfifo((t.dir.path() + "/song.wav").c_str(), 0600), 0);
    t.file("X.WAV", 2);
    t.dir.mkdir("x.wav");
    ASSERT_EQ(mkfifo((t.dir.path() + "/pipe.wav").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (t.dir.path() + "/zero.wav").c_str()), 0);
    EXPECT_EQ(first_byte("t:\\song.wav"), 1);
    EXPECT_EQ(first_byte("t:\\x.wav"), 2);
    EXPECT_EQ(first_byte("t:\\pipe.wav"), -1);
    EXPECT_EQ(first_byte("t:\\zero.wav"), -1);
    EXPECT_EQ(find_all("t:\\*.wav"), (std::vector<std::string>{"SONG.WAV", "X.WAV"}));
    EXPECT_EQ(find_all("t:\\song.wav"), std::vector<std::string>{"SONG.WAV"});
}

// Folder listings are kept, but a file made, renamed or removed later is seen,
// whether the folder changed just now or long ago.
TEST(DosDir, ListingsFollowTheFolder) {
    for (bool settled : {false, true}) {
        DriveT t;
        t.file("ONE.WAV", 1);
        auto age = [&] { // the folder last changed a minute ago
            struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 60, 0}};
            if (settled) {
                ASSERT_EQ(utimensat(AT_FDCWD, t.dir.path().c_str(), times, 0), 0);
            }
        };
        age();
        EXPECT_EQ(find_all("t:\\*.wav"), std::vector<std::string>{"ONE.WAV"}) << settled;
        EXPECT_EQ(first_byte("t:\\two.wav"), -1);
        t.file("TWO.WAV", 2);
        EXPECT_EQ(first_byte("t:\\two.wav"), 2) << settled;
        age();
        EXPECT_EQ(find_all("t:\\*.wav"), (std::vector<std::string>{"ONE.WAV", "TWO.WAV"})) << settled;
        ASSERT_EQ(rename((t.dir.path() + "/TWO.WAV").c_str(), (t.dir.path() + "/Two.wav").c_str()), 0);
        ASSERT_EQ(unlink((t.dir.path() + "/ONE.WAV").c_str()), 0);
        EXPECT_EQ(find_all("t:\\*.wav"), std::vector<std::string>{"Two.wav"}) << settled;
        EXPECT_EQ(first_byte("t:\\one.wav"), -1) << settled;
        EXPECT_EQ(first_byte("t:\\TWO.WAV"), 2) << settled;
    }
}

// Control characters in host names travel as escape codes: found, opened
// through the lower-cased path, and never a raw control byte in the name.
TEST(DosDir, ControlCharactersInNames) {
    DriveT t;
    const char* names[] = {"Tab\there.wav", "bell\x07.wav", "esc\x1b[31m.wav", "del\x7f.wav", "nl\n.wav"};
    uint8_t tag = 1;
    for (const char* n : names) t.file(n, tag++);
    std::vector<std::string> found = find_all("t:\\*.wav");
    ASSERT_EQ(found.size(), std::size(names));
    tag = 1;
    for (const char* n : names) {
        std::string dos = host_name_to_cp932(n);
        EXPECT_NE(std::find(found.begin(), found.end(), dos), found.end()) << n;
        for (unsigned char c : dos) EXPECT_FALSE(c < 0x20 || c == 0x7F) << n;
        EXPECT_EQ(first_byte("t:\\" + cp932_fold(dos)), tag) << n;
        // The same name typed as an argument reaches the program in the same form.
        EXPECT_EQ(find_all("t:\\" + host_arg_to_dos(n)), std::vector<std::string>{dos}) << n;
        tag++;
    }
}

// A file that is one of the run's outputs is refused by name and reads as not
// found; others open as ever.
TEST(DosDir, OutputFileIsNotRead) {
    DriveT t;
    t.file("out.wav", 1);
    t.file("in.wav", 2);
    struct stat st;
    ASSERT_EQ(stat((t.dir.path() + "/out.wav").c_str(), &st), 0);
    outputs_add(st.st_dev, st.st_ino, t.dir.path() + "/out.wav");
    FILE* err = tmpfile();
    console_set_encoding(CONSOLE_UTF8);
    console_attach(nullptr, err);
    int out_first = first_byte("t:\\OUT.wav");
    int in_first = first_byte("t:\\in.wav");
    console_attach(nullptr, nullptr);
    outputs_clear();
    rewind(err);
    std::string text;
    for (int c; (c = fgetc(err)) != EOF;) text += char(c);
    fclose(err);
    EXPECT_EQ(out_first, -1);
    EXPECT_EQ(in_first, 2);
    EXPECT_EQ(text, "lurvik: t:\\OUT.wav: not read: it is the output file\n");
    EXPECT_EQ(first_byte("t:\\out.wav"), 1) << "no longer an output";
}

// A path starting with "\" is host-absolute; one without a drive is relative.
TEST(DosDir, AbsoluteAndRelativePaths) {
    TempDir d;
    d.mkdir("Music");
    d.write("Music/Track.wav", Bytes{42});
    d.write("Music/C:drive.wav", Bytes{43}); // a host name that would read as a drive
    std::string dos_abs = d.path() + "/music/track.wav";
    for (char& c : dos_abs) if (c == '/') c = '\\';
    EXPECT_EQ(first_byte(dos_abs), 42);
    EXPECT_EQ(find_all(dos_abs), std::vector<std::string>{"Track.wav"});
    std::vector<std::string> in_music = find_all(d.path() + "/music/*.wav");
    ASSERT_EQ(in_music.size(), 2u);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(d.path().c_str()), 0);
    EXPECT_EQ(first_byte("music\\track.wav"), 42);
    EXPECT_EQ(find_all("MUSIC/*.wav"), in_music);
    EXPECT_EQ(find_all("*.wav"), std::vector<std::string>{});
    ASSERT_EQ(chdir("Music"), 0);
    // Found in the current folder, the name alone is the full path: it must not read as drive "c:".
    std::vector<std::string> here = find_all("*.wav");
    ASSERT_EQ(here.size(), 2u);
    EXPECT_EQ(first_byte(cp932_fold(here[0])), 43);
    EXPECT_EQ(first_byte(cp932_fold(here[1])), 42);
    ASSERT_EQ(chdir(old), 0);
}

// A path past the limit is refused with a line naming it; nothing is opened.
TEST(DosDir, OverlongPathRefused) {
    std::string path = "t:\\" + std::string(DOS_MAXPATH, 'x') + ".wav";
    FILE* err = tmpfile();
    console_set_encoding(CONSOLE_UTF8);
    console_attach(nullptr, err);
    EXPECT_EQ(dos_fopen(path.c_str(), "rb"), nullptr);
    dos_ffblk ff;
    EXPECT_EQ(dos_findfirst(path.c_str(), &ff, 0), -1);
    console_attach(nullptr, nullptr);
    rewind(err);
    std::string text;
    for (int c; (c = fgetc(err)) != EOF;) text += char(c);
    fclose(err);
    EXPECT_NE(text.find("refused"), std::string::npos);
    EXPECT_NE(text.find(path), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "one line per refusal";
    EXPECT_EQ(dos_path_check("short"), 0);
}

namespace {

// Runs 'fn' with standard error (the descriptor) going to a file; returns what was written.
template <class Fn>
std::string capture_stderr(Fn fn) {
    fflush(stderr);
    FILE* tmp = tmpfile();
    int saved = dup(2);
    dup2(fileno(tmp), 2);
    fn();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    rewind(tmp);
    std::string text;
    for (int c; (c = fgetc(tmp)) != EOF;) text += char(c);
    fclose(tmp);
    return text;
}

} // namespace

// Host absolute paths reach the program in DOS form; options stay as they are.
TEST(DosArgs, HostArgumentsToDos) {
    ASSERT_EQ(host_kind("/tmp"), HOST_DIR);
    struct Case {
        std::string arg;
        std::string want;
    } cases[] = {
        {"/tmp/Music/*.wav", "\\tmp\\Music\\*.wav"},
        {"/tmp/音楽/a.wav", "\\tmp\\" + host_to_cp932("音楽") + "\\a.wav"},
        {"/tmp/caf\xc3\xa9.wav", "\\tmp\\" + host_to_cp932("caf\xc3\xa9") + ".wav"},
        {"/tmp", "/tmp"},                 // a folder alone: still an option
        {"/s22050", "/s22050"},
        {"/i+", "/i+"},
        {"/no_such_root_folder_zz/a.wav", "/no_such_root_folder_zz/a.wav"},
        {"//tmp/a.wav", "//tmp/a.wav"},
        {"/", "/"},
        {"-PCM", "-PCM"},
        {"sub/song", "sub/song"},         // relative paths keep their "/": it separates too
        {"\xff.wav", host_to_cp932("\xff.wav")},
    };
    for (const Case& c : cases) EXPECT_EQ(host_arg_to_dos(c.arg.c_str()), c.want) << c.arg;
}

TEST(DosArgs, DriveMappingsFromTheirText) {
    struct Case {
        const char* value; // null: unset
        int status;
        char letter;       // a drive that must then be mapped, or 0
        const char* folder;
    } cases[] = {
        {nullptr, 0, 0, nullptr},
        {"", 0, 0, nullptr},
        {"A=/;C=/tmp", 0, 'c', "/tmp"},
        {"a=/tmp", 0, 'A', "/tmp"},
        {"a=/tmp;", 2, 0, nullptr}, // an empty item is refused, never skipped
        {";a=/tmp", 2, 0, nullptr},
        {"A=/x;;C=/y", 2, 0, nullptr},
        {";", 2, 0, nullptr},
        {"D=/tmp/=b", 2, 0, nullptr}, // "=" is part of the folder, which does not exist
        {"D=/a;c", 2, 0, nullptr}, // ";" always separates
        {"C", 2, 0, nullptr},
        {"C=", 2, 0, nullptr},
        {"1=/x", 2, 0, nullptr},
        {"CC=/x", 2, 0, nullptr},
        {"C:/x", 2, 0, nullptr},
        {"C=/a;c=/b", 2, 0, nullptr},
    };
    for (const Case& c : cases) {
        int status = -1;
        std::string err = capture_stderr([&] { status = dos_layer_init(nullptr, c.value); });
        EXPECT_EQ(status, c.status) << (c.value ? c.value : "unset");
        if (c.status) {
            EXPECT_NE(err.find("LURVIK_DRIVES"), std::string::npos) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            std::string folder;
            EXPECT_FALSE(host_drive('c', &folder)) << "a bad value maps nothing";
        } else {
            EXPECT_EQ(err, "");
        }
        if (c.letter) {
            std::string folder;
            EXPECT_TRUE(host_drive(c.letter, &folder)) << c.value;
            EXPECT_EQ(folder, c.folder);
        }
    }
    host_clear_drives();
}

// A drive stands for a folder: one that does not exist, or a file, stops the
// run at start-up with one line naming the variable and the folder, and maps
// no drive at all.
TEST(DosArgs, DriveFolderMustBeAFolder) {
    TempDir dir;
    std::string file = dir.write("song.wav", std::string_view("x"));
    std::string missing = dir.path() + "/no_such_folder";
    struct Case {
        std::string value;
        std::string err; // "" : taken
    } cases[] = {
        {"C=" + dir.path(), ""},
        {"C=" + missing, "lurvik: LURVIK_DRIVES: the folder \"" + missing + "\" of drive C: does not exist\n"},
        {"A=" + dir.path() + ";c=" + file,
         "lurvik: LURVIK_DRIVES: the folder \"" + file + "\" of drive C: is not a folder\n"},
        {"C=/no\x1b[2J", "lurvik: LURVIK_DRIVES: the folder \"/no\xe2\x90\x9b[2J\" of drive C: does not exist\n"},
    };
    for (const Case& c : cases) {
        int status = -1;
        std::string err = capture_stderr([&] { status = dos_layer_init(nullptr, c.value.c_str()); });
        EXPECT_EQ(status, c.err.empty() ? 0 : 2) << c.value;
        EXPECT_EQ(err, c.err) << c.value;
        std::string folder;
        EXPECT_EQ(host_drive('a', &folder) || host_drive('c', &folder), c.err.empty()) << "all or nothing: " << c.value;
    }
    host_clear_drives();
}

// The parser alone: mappings in order, or the error's text.
TEST(DosArgs, DriveListParser) {
    struct Case {
        const char* value;
        std::string mapped; // "A=/x;C=/y" as parsed, or the error
    } cases[] = {
        {nullptr, ""},
        {"", ""},
        {"a=/x;C=/y z", "A=/x;C=/y z"},
        {"A=/x;;C=/y", "LURVIK_DRIVES: empty item (two semicolons, or a semicolon at an end)"},
        {"A=/x;", "LURVIK_DRIVES: empty item (two semicolons, or a semicolon at an end)"},
        {";A=/x", "LURVIK_DRIVES: empty item (two semicolons, or a semicolon at an end)"},
        {"A=/x;Q;", "LURVIK_DRIVES does not parse at \"Q\": give LETTER=FOLDER items separated by \";\", "
                    "each letter once (A=/mnt/floppy;C=/srv/dos)"},
    };
    for (const Case& c : cases) {
        std::vector<drive_mapping> drives = {{'Z', "/old"}};
        std::string error;
        std::string got;
        if (parse_drives(c.value, &drives, &error)) {
            for (const drive_mapping& d : drives) {
                if (!got.empty()) got.push_back(';');
                got.push_back(d.letter);
                got.push_back('=');
                got += d.folder;
            }
        } else {
            got = error;
            EXPECT_TRUE(drives.empty()) << c.value;
        }
        EXPECT_EQ(got, c.mapped) << (c.value ? c.value : "null");
    }
}

TEST(DosArgs, ConsoleSettingFromItsText) {
    struct Case {
        const char* value;
        int status;
        int encoding;
    } cases[] = {
        {"utf8", 0, CONSOLE_UTF8}, {"cp932", 0, CONSOLE_CP932}, {"CP932", 0, CONSOLE_CP932},
        {"UTF-8", 0, CONSOLE_UTF8}, {"latin1", 2, -1}, {"cp 932", 2, -1},
    };
    for (const Case& c : cases) {
        int status = -1;
        std::string err = capture_stderr([&] { status = dos_layer_init(c.value, nullptr); });
        EXPECT_EQ(status, c.status) << c.value;
        if (c.status) {
            EXPECT_NE(err.find("LURVIK_CONSOLE"), std::string::npos) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        } else {
            EXPECT_EQ(console_encoding(), c.encoding) << c.value;
        }
    }
    console_set_encoding(CONSOLE_UTF8);
}
