// DOS directory services on the host: path split/merge, find-first/next, and
// the resolution of DOS paths to host paths.
//
// Names are compared in code page 932, folded the way the program lower-cases
// paths (A-Z and the full-width capitals), so a path the program has lowered
// finds the host file whatever its case. Where several host names fold alike,
// the kind the path needs wins (a folder for a folder part, a regular file
// for the final one), then the exact spelling, then the first in byte order.
#include "platform/dosdir.h"
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include "host/encoding.h"
#include "host/hostfs.h"
#include "platform/console.h"

namespace {

bool separator(unsigned char c) { return c == '\\' || c == '/'; }
bool ascii_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Copies at most max - 1 bytes of s[0..n) into dst (when given), never cutting
// a double-byte character in two, and terminates it.
void copy_part(char* dst, const char* s, size_t n, size_t max) {
    if (!dst) return;
    if (n > max - 1) n = cp932_whole_prefix(std::string_view(s, max - 1));
    memcpy(dst, s, n);
    dst[n] = 0;
}

// Offsets of the separators in s[0..n), skipping the second bytes of double-byte characters.
std::vector<size_t> separators(const char* s, size_t n) {
    std::vector<size_t> at;
    for (size_t i = 0; i < n; i++) {
        auto c = (unsigned char)s[i];
        if (cp932_lead(c)) {
            i++;
        } else if (separator(c)) {
            at.push_back(i);
        }
    }
    return at;
}

// The offset of the dot that starts the extension of name[0..n), or n.
size_t extension_dot(const char* name, size_t n) {
    if ((n == 1 && name[0] == '.') || (n == 2 && name[0] == '.' && name[1] == '.')) return n;
    size_t dot = n;
    for (size_t i = 0; i < n; i++) {
        auto c = (unsigned char)name[i];
        if (cp932_lead(c)) i++;
        else if (c == '.') dot = i;
    }
    return dot;
}

// ---- wildcards ----

// The length of the character at s[i]: a lead byte takes the next byte with it.
size_t char_length(std::string_view s, size_t i) {
    return cp932_lead((unsigned char)s[i]) && i + 1 < s.size() ? 2 : 1;
}

struct name_parts {
    std::string_view name, ext; // ext without its dot
};

name_parts split_name(std::string_view s) {
    size_t at = extension_dot(s.data(), s.size());
    return {s.substr(0, at), at < s.size() ? s.substr(at + 1) : std::string_view()};
}

// DOS wildcards on one part (name or extension), both folded, in one pass:
// "*" takes the rest of the part, so what follows it there is never looked
// at (DOS find-first fills the rest of the field with "?"); "?" takes one
// character, or none at the part's end (as the DOS blank padding lets it).
bool part_matches(std::string_view p, std::string_view t) {
    size_t pi = 0, ti = 0;
    while (pi < p.size()) {
        char c = p[pi];
        if (c == '*') return true;
        size_t plen = char_length(p, pi);
        if (ti == t.size()) {
            if (c != '?') return false;
            pi += plen; // "?" past the end matches nothing
            continue;
        }
        size_t tlen = char_length(t, ti);
        if (c != '?' && p.substr(pi, plen) != t.substr(ti, tlen)) return false;
        pi += plen;
        ti += tlen;
    }
    return ti == t.size();
}

bool folded_matches(std::string_view pattern, std::string_view name) {
    name_parts p = split_name(pattern), n = split_name(name);
    if (!part_matches(p.name, n.name)) return false;
    // No extension in the pattern, or a bare trailing dot: only names without one.
    if (p.ext.empty()) return n.ext.empty();
    return part_matches(p.ext, n.ext);
}

// "*" and "?" are below 0x40, so never the second byte of a character.
bool has_wildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// ---- folder listings ----

struct listed_name {
    std::string host;   // as the host spells it
    std::string dos;    // CP932, with escapes where needed
    std::string folded; // 'dos' folded
    int kind;           // HOST_FILE, HOST_DIR, ...
};

struct folder_listing {
    host_dir_stamp stamp;
    std::vector<listed_name> names; // in byte order of 'dos'
    std::unordered_map<std::string, std::vector<uint32_t>> by_folded; // indices into 'names', ascending
};

// Listings by host folder path. A run looks into a handful of folders; the
// cap only bounds what a long-lived process keeps.
std::unordered_map<std::string, folder_listing> listings;
const size_t LISTINGS_KEPT = 64;

// The listing of host folder 'dir', read again only when the folder's stamp
// has changed or had not settled when it was read; null when it cannot be read.
const folder_listing* listing_of(const std::string& dir) {
    host_dir_stamp stamp;
    if (!host_stamp_dir(dir, &stamp)) {
        listings.erase(dir);
        return nullptr;
    }
    auto kept = listings.find(dir);
    if (kept != listings.end() && kept->second.stamp.settled && host_same_dir(kept->second.stamp, stamp))
        return &kept->second;
    std::vector<host_entry> entries;
    if (!host_list_dir(dir, &entries)) {
        listings.erase(dir);
        return nullptr;
    }
    folder_listing fresh;
    fresh.stamp = stamp;
    fresh.names.reserve(entries.size());
    for (host_entry& e : entries) {
        std::string dos = host_name_to_cp932(e.name);
        std::string folded = cp932_fold(dos);
        fresh.names.push_back({std::move(e.name), std::move(dos), std::move(folded), e.kind});
    }
    std::sort(fresh.names.begin(), fresh.names.end(),
              [](const listed_name& a, const listed_name& b) { return a.dos < b.dos; });
    fresh.by_folded.reserve(fresh.names.size());
    for (size_t i = 0; i < fresh.names.size(); i++) fresh.by_folded[fresh.names[i].folded].push_back(uint32_t(i));
    if (kept == listings.end() && listings.size() >= LISTINGS_KEPT) listings.clear();
    folder_listing& slot = listings[dir];
    slot = std::move(fresh);
    return &slot;
}

// ---- paths ----

// A DOS path taken apart: the host folder it starts from and its components.
struct parsed_path {
    std::string base;               // host folder ("" = the current folder)
    std::vector<std::string> parts; // CP932 components, empty ones dropped
};

bool parse_path(const char* path, parsed_path* out) {
    size_t n = strlen(path);
    const char* s = path;
    out->base.clear();
    out->parts.clear();
    if (n >= 2 && s[1] == ':' && ascii_letter((unsigned char)s[0])) {
        if (!host_drive((unsigned char)s[0], &out->base)) return false; // an unmapped drive finds nothing
        s += 2;
        n -= 2;
    } else if (n >= 1 && separator((unsigned char)s[0])) {
        out->base.push_back('/');
    }
    size_t start = 0;
    std::vector<size_t> seps = separators(s, n);
    seps.push_back(n);
    for (size_t at : seps) {
        if (at > start) out->parts.emplace_back(s + start, at - start);
        start = at + 1;
    }
    return true;
}

// The same text for every spelling of the same DOS path: the host folder it
// starts from and its first 'count' components folded, each after a NUL
// (which no component holds).
std::string path_key(const parsed_path& p, size_t count) {
    std::string key = p.base;
    for (size_t i = 0; i < count; i++) {
        key.push_back('\0');
        key += cp932_fold(p.parts[i]);
    }
    return key;
}

// The host name in folder 'dir' that the CP932 component 'part' stands for,
// preferring entries of kind 'want' (HOST_DIR or HOST_FILE); the plain
// conversion when no host name folds alike (it then does not exist).
std::string resolve_component(const std::string& dir, const std::string& part, int want) {
    std::string host = cp932_to_utf8(part);
    if (part == "." || part == "..") return host;
    // The exact spelling, of the kind wanted, is the best there can be: no listing needed.
    if (host_kind(host_join(dir, host)) == want) return host;
    const folder_listing* listing = listing_of(dir);
    if (!listing) return host;
    auto alike = listing->by_folded.find(cp932_fold(part));
    if (alike == listing->by_folded.end()) return host;
    const listed_name* best = nullptr;
    int best_rank = 0;
    for (uint32_t i : alike->second) {
        const listed_name& e = listing->names[i];
        int rank = (e.kind == want ? 0 : 2) + (e.host == host ? 0 : 1);
        if (!best || rank < best_rank || (rank == best_rank && e.host < best->host)) {
            best = &e;
            best_rank = rank;
        }
    }
    return best->host;
}

// The host path of the first 'count' components, the last of them of kind 'last'.
std::string resolve_parts(const parsed_path& p, size_t count, int last) {
    std::string host = p.base;
    for (size_t i = 0; i < count; i++)
        host = host_join(host, resolve_component(host, p.parts[i], i + 1 == count ? last : HOST_DIR));
    return host;
}

// The match that find handed out last: its path's key and its host entry.
struct remembered_match {
    bool set = false;
    std::string key;
    std::string host;
};
remembered_match last_match;

} // namespace

bool dos_name_matches(const char* pattern, const char* name) {
    return folded_matches(cp932_fold(pattern), cp932_fold(name));
}

int dos_path_check(const char* path) {
    size_t n = strlen(path);
    if (n < DOS_MAXPATH) return 0;
    dos_eprintf("lurvik: path of %zu bytes refused, the limit is %d: %s\n", n, DOS_MAXPATH - 1, path);
    return -1;
}

bool dos_path_to_host(const char* path, std::string* host) {
    if (dos_path_check(path)) return false;
    parsed_path p;
    if (!parse_path(path, &p)) return false;
    // The program opens what find handed it, lower-cased: that very entry,
    // while it is still there, even beside names that differ only in case.
    if (last_match.set && !p.parts.empty() && path_key(p, p.parts.size()) == last_match.key &&
        host_kind(last_match.host) == HOST_FILE) {
        *host = last_match.host;
        return true;
    }
    *host = resolve_parts(p, p.parts.size(), HOST_FILE);
    if (host->empty()) host->assign(1, '.');
    return true;
}

int dos_findfirst(const char* pattern, dos_ffblk* ff, int) {
    ff->matches.clear();
    ff->next = 0;
    ff->ff_name[0] = 0;
    ff->folder_key.clear();
    if (dos_path_check(pattern)) return -1;
    size_t n = strlen(pattern);
    if (n == 0 || separator((unsigned char)pattern[n - 1])) return -1;
    parsed_path p;
    if (!parse_path(pattern, &p) || p.parts.empty()) return -1;
    std::string wanted = cp932_fold(p.parts.back());
    std::string dir = resolve_parts(p, p.parts.size() - 1, HOST_DIR);
    const folder_listing* listing = listing_of(dir);
    if (!listing) return -1;
    auto consider = [&](const listed_name& e) {
        if (e.kind != HOST_FILE || e.host[0] == '.') return; // no folders, no hidden files
        if (e.dos.size() >= DOS_MAXNAME || !folded_matches(wanted, e.folded)) return;
        ff->matches.push_back({e.dos, host_join(dir, e.host)});
    };
    if (has_wildcards(wanted)) {
        for (const listed_name& e : listing->names) consider(e);
    } else {
        // Without wildcards only names that fold to the pattern can match, or,
        // when it has no extension, those with a bare trailing dot.
        std::vector<uint32_t> found;
        name_parts parts = split_name(wanted);
        std::vector<std::string> keys = {wanted};
        if (parts.ext.empty()) {
            keys.assign(2, std::string(parts.name));
            keys[1].push_back('.');
        }
        for (const std::string& key : keys) {
            auto alike = listing->by_folded.find(key);
            if (alike != listing->by_folded.end()) found.insert(found.end(), alike->second.begin(), alike->second.end());
        }
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        for (uint32_t i : found) consider(listing->names[i]);
    }
    ff->folder_key = path_key(p, p.parts.size() - 1);
    return dos_findnext(ff);
}

int dos_findnext(dos_ffblk* ff) {
    if (ff->next >= ff->matches.size()) return -1;
    const dos_ffblk::match& m = ff->matches[ff->next++];
    memcpy(ff->ff_name, m.name.c_str(), m.name.size() + 1);
    last_match.set = true;
    last_match.key = ff->folder_key;
    last_match.key.push_back('\0');
    last_match.key += cp932_fold(m.name);
    last_match.host = m.host;
    return 0;
}

int dos_fnsplit(const char* path, char* drive, char* dir, char* name, char* ext) {
    while (*path == ' ') path++;
    size_t n = cp932_whole_prefix(std::string_view(path, strnlen(path, DOS_MAXPATH - 1)));
    int flags = 0;
    size_t at = 0;
    if (n >= 2 && path[1] == ':' && ascii_letter((unsigned char)path[0])) {
        copy_part(drive, path, 2, DOS_MAXDRIVE);
        flags |= DOS_DRIVE;
        at = 2;
    } else {
        copy_part(drive, path, 0, DOS_MAXDRIVE);
    }
    std::vector<size_t> seps = separators(path + at, n - at);
    size_t name_at = seps.empty() ? at : at + seps.back() + 1;
    copy_part(dir, path + at, name_at - at, DOS_MAXDIR);
    if (name_at > at) flags |= DOS_DIRECTORY;
    size_t dot = name_at + extension_dot(path + name_at, n - name_at);
    copy_part(name, path + name_at, dot - name_at, DOS_MAXFILE);
    copy_part(ext, path + dot, n - dot, DOS_MAXEXT);
    if (dot > name_at) flags |= DOS_FILENAME;
    if (n > dot) flags |= DOS_EXTENSION;
    for (size_t i = name_at; i < n; i++) {
        auto c = (unsigned char)path[i];
        if (cp932_lead(c)) i++;
        else if (c == '*' || c == '?') flags |= DOS_WILDCARDS;
    }
    return flags;
}

void dos_fnmerge(char* path, const char* drive, const char* dir, const char* name, const char* ext) {
    std::string out;
    if (drive && *drive) {
        out += drive[0];
        out += ':';
    }
    if (dir && *dir) {
        out += dir;
        std::string d = dir;
        std::vector<size_t> seps = separators(d.data(), d.size());
        if (seps.empty() || seps.back() != d.size() - 1) out += '\\';
    }
    if (name) out += name;
    if (ext && *ext) {
        if (*ext != '.') out += '.';
        out += ext;
    }
    copy_part(path, out.data(), out.size(), DOS_MAXPATH);
}
