// Folder and playlist arguments expanded into file arguments, before they reach the program.
#include "host/arg_lists.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include "host/encoding.h"
#include "host/hostfs.h"

namespace {

// The WAVE family and what libsndfile decodes (host/decoded_file.h).
const char* const SOUND_EXTENSIONS[] = {
    ".wav", ".wave", ".bwf", ".rf64", ".w64", ".flac", ".ogg", ".oga", ".opus",
    ".mp3", ".aiff", ".aif", ".aifc", ".au", ".snd", ".caf",
};
const char* const PLAYLIST_EXTENSIONS[] = {".m3u", ".m3u8"};

// A playlist is read up to this many bytes: a longer one is not a list of files.
constexpr size_t PLAYLIST_MAX_BYTES = 1 << 20;

template <size_t N> bool ends_with_any(const std::string& name, const char* const (&exts)[N]) {
    for (const char* ext : exts) {
        size_t e = std::strlen(ext);
        if (name.size() > e && strcasecmp(name.c_str() + name.size() - e, ext) == 0) return true;
    }
    return false;
}

std::string shown(const std::string& text) { return "\"" + host_text_shown(text) + "\""; }

// The folder part of 'path' ("" for a bare name), with its last "/".
std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// 'entry' as the program is handed it; false (and a note) when it would read
// as an option.
bool hand_over(const std::string& entry, const std::string& where, std::vector<std::string>* out,
               std::vector<std::string>* notes) {
    // The program would read "*" and "?" as wildcards and play other files.
    if (entry.find_first_of("*?") != std::string::npos) {
        notes->push_back(where + shown(entry) + ": a name with * or ? would be a wildcard; not played");
        return false;
    }
    if (entry[0] == '/' && !arg_is_host_path(entry.c_str())) {
        notes->push_back(where + shown(entry) + ": no such host path");
        return false;
    }
    // "-x.wav" alone would be an option.
    out->push_back(entry[0] == '-' ? "./" + entry : entry);
    return true;
}

void expand_folder(const std::string& dir, std::vector<std::string>* out, std::vector<std::string>* notes) {
    std::vector<host_entry> entries;
    if (!host_list_dir(dir, &entries)) {
        notes->push_back(shown(dir) + ": the folder cannot be read: " + std::strerror(errno));
        return;
    }
    std::vector<std::string> names;
    for (const host_entry& e : entries)
        if (e.kind == HOST_FILE && is_sound_file_name(e.name)) names.push_back(e.name);
    std::sort(names.begin(), names.end()); // char_traits<char> compares bytes unsigned
    if (names.empty()) notes->push_back(shown(dir) + ": the folder holds no sound files");
    for (const std::string& name : names) hand_over(host_join(dir, name), "", out, notes);
}

bool read_playlist(const std::string& path, std::string* text, std::string* error, struct stat* st) {
    int fd;
    do fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    text->assign(PLAYLIST_MAX_BYTES + 1, '\0');
    size_t done = 0;
    while (done < text->size()) {
        ssize_t got = read(fd, text->data() + done, text->size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0) break;
        done += size_t(got);
    }
    if (fstat(fd, st) != 0) *st = {}; // no identity: the check below passes it by
    close(fd);
    if (done > PLAYLIST_MAX_BYTES) {
        *error = "longer than " + std::to_string(PLAYLIST_MAX_BYTES) + " bytes";
        return false;
    }
    text->resize(done);
    return true;
}

void expand_playlist(const std::string& path, std::vector<std::string>* out, std::vector<std::string>* notes,
                     std::vector<renderer_input>* lists) {
    std::string text, error;
    struct stat st;
    if (!read_playlist(path, &text, &error, &st)) {
        notes->push_back(shown(path) + ": the playlist cannot be read: " + error);
        return;
    }
    // The playlist is read by the run: no output may be made over it.
    if (lists && st.st_ino != 0) lists->push_back({st.st_dev, st.st_ino, path, path});
    std::string base = folder_of(path);
    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    size_t before = out->size(), notes_before = notes->size();
    for (int line_no = 1; pos < text.size(); line_no++) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
        std::string where = shown(path) + ": line " + std::to_string(line_no) + ": ";
        hand_over(line[0] == '/' ? line : base + line, where, out, notes);
    }
    if (out->size() == before && notes->size() == notes_before) notes->push_back(shown(path) + ": the playlist names no files");
}

} // namespace

bool arg_is_host_path(const char* arg) {
    if (arg[0] != '/') return false;
    const char* slash = std::strchr(arg + 1, '/');
    if (!slash || slash == arg + 1) return false;
    return host_kind(std::string(arg, size_t(slash - arg))) == HOST_DIR;
}

bool is_sound_file_name(const std::string& name) { return ends_with_any(name, SOUND_EXTENSIONS); }

bool is_playlist_name(const std::string& name) { return ends_with_any(name, PLAYLIST_EXTENSIONS); }

std::vector<std::string> expand_arg_lists(const std::vector<std::string>& args, std::vector<std::string>* notes,
                                          std::vector<renderer_input>* lists) {
    std::vector<std::string> out;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& arg = args[i];
        // Options stay options: "/dev" alone is /d, whatever the host holds.
        bool name = i > 0 && !arg.empty() && arg[0] != '-' && (arg[0] != '/' || arg_is_host_path(arg.c_str()));
        int kind = name ? host_kind(arg) : HOST_MISSING;
        if (kind == HOST_DIR) expand_folder(arg, &out, notes);
        else if (kind == HOST_FILE && is_playlist_name(arg)) expand_playlist(arg, &out, notes, lists);
        else out.push_back(arg);
    }
    return out;
}
