// Host folder listings, entry kinds and the drive-letter table.
#include "host/hostfs.h"
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>

namespace {

std::string drives[26];
bool mapped[26];

int drive_index(int letter) {
    if (letter >= 'a' && letter <= 'z') return letter - 'a';
    if (letter >= 'A' && letter <= 'Z') return letter - 'A';
    return -1;
}

int kind_of(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return HOST_FILE;
    if (S_ISDIR(st.st_mode)) return HOST_DIR;
    return HOST_OTHER;
}

} // namespace

int host_kind(const std::string& path) {
    struct stat st;
    if (stat(path.empty() ? "." : path.c_str(), &st) != 0) return HOST_MISSING;
    return kind_of(st);
}

bool host_list_dir(const std::string& dir, std::vector<host_entry>* entries) {
    entries->clear();
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    int fd = dirfd(d);
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        int kind = HOST_OTHER;
        if (e->d_type == DT_REG) {
            kind = HOST_FILE;
        } else if (e->d_type == DT_DIR) {
            kind = HOST_DIR;
        } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st;
            kind = fstatat(fd, e->d_name, &st, 0) == 0 ? kind_of(st) : HOST_MISSING;
        }
        entries->push_back({name, kind});
    }
    closedir(d);
    return true;
}

// How far the last change must lie behind the present for a later change to
// be sure to show as a different mtime. Linux stamps changes with the coarse
// clock, one scheduler tick (1 to 10 ms) behind; a file system that keeps
// whole seconds (FAT keeps two) gives an mtime with no nanoseconds, and then
// its own step is waited out.
static int64_t settle_ns(int64_t mtime_ns) {
    const int64_t fine = 50'000'000, coarse = 2'000'000'000 + fine;
    return mtime_ns % 1'000'000'000 == 0 ? coarse : fine;
}

bool host_stamp_dir(const std::string& dir, host_dir_stamp* stamp) {
    struct stat st;
    if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) now = {0, 0}; // no clock: never settled
    stamp->dev = st.st_dev;
    stamp->ino = st.st_ino;
    stamp->mtime_ns = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    int64_t now_ns = int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    stamp->settled = now_ns - stamp->mtime_ns > settle_ns(stamp->mtime_ns);
    return true;
}

std::string host_join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

void host_set_drive(int letter, const std::string& folder) {
    int i = drive_index(letter);
    if (i < 0) return;
    drives[i] = folder;
    mapped[i] = true;
}

void host_clear_drives() {
    for (int i = 0; i < 26; i++) {
        drives[i].clear();
        mapped[i] = false;
    }
}

bool host_drive(int letter, std::string* folder) {
    int i = drive_index(letter);
    if (i < 0 || !mapped[i]) return false;
    *folder = drives[i];
    return true;
}

bool host_pread_all(int fd, int64_t at, void* out, size_t n) {
    unsigned char* bytes = static_cast<unsigned char*>(out);
    size_t done = 0;
    while (done < n) {
        ssize_t r = pread(fd, bytes + done, n - done, off_t(at + int64_t(done)));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += size_t(r);
    }
    return true;
}

std::string host_base_name(const std::string& path) {
    size_t slash = path.rfind('/');
    return path.substr(slash == std::string::npos ? 0 : slash + 1);
}
