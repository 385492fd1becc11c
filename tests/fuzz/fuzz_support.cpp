// What the fuzz targets share.
#include "fuzz_support.h"
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "platform/console.h"

namespace {

// Both stay empty until the first fuzz_input_file call fills them. Later calls rewrite that same
// file, so a returned path stays the same while its contents are those of the latest call.
std::string folder;
std::string file;

// rmdir removes only an empty folder, so the file has to go first.
void remove_folder() {
    if (!file.empty()) unlink(file.c_str());
    if (!folder.empty()) rmdir(folder.c_str());
}

} // namespace

const std::string& fuzz_input_file(const uint8_t* data, size_t size) {
    if (folder.empty()) {
        // Memory-backed /dev/shm when TMPDIR does not say: rewriting a file
        // on a disk's file system costs about a millisecond a time.
        const char* tmp = std::getenv("TMPDIR");
        struct stat st;
        std::string base = tmp && *tmp ? tmp : stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
        std::string pattern = base + "/lurvik-fuzz-XXXXXX";
        // mkdtemp replaces the X's in place, so the pattern holds the real folder name only after
        // this call.
        fuzz_check(mkdtemp(pattern.data()) != nullptr, "cannot make the input folder");
        folder = pattern;
        file = folder + "/input.wav";
        std::atexit(remove_folder);
    }
    std::FILE* f = std::fopen(file.c_str(), "wb");
    fuzz_check(f != nullptr, "cannot create the input file");
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // fclose stands before the && so that the file is closed even after a failed write; buffered
    // bytes may also fail only here.
    ok = std::fclose(f) == 0 && ok;
    fuzz_check(ok, "cannot write the input file");
    return file;
}

void fuzz_quiet_console() {
    static std::FILE* null_out = nullptr;
    if (null_out) return;
    null_out = std::fopen("/dev/null", "w");
    fuzz_check(null_out != nullptr, "cannot open /dev/null");
    console_attach(null_out, null_out);
}

void fuzz_check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// The count takes in "." and ".." and the descriptor opendir itself holds, so it means something
// only when compared with another count from here.
int fuzz_open_fds() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) n++;
        closedir(d);
    }
    return n;
}
