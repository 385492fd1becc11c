// DOS directory services on the host: path split/merge, find-first/next, and
// the resolution of DOS paths to host paths.
//
// Names are compared in code page 932, folded the way the program lower-cases
// paths (A-Z and the full-width capitals), so a path the program has lowered
// finds the host file whatever its case. Where several host names differ only
// in case, the exact spelling wins, then the first in byte order.
#include "platform/dosdir.h"
#include <algorithm>
#include <cstring>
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
        out->base = "/";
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

// The host name in folder 'dir' that the CP932 component 'part' stands for:
// the exact spelling when it exists, else the first name that folds alike,
// else the plain conversion (which then does not exist).
std::string resolve_component(const std::string& dir, const std::string& part) {
    std::string host = cp932_to_utf8(part);
    if (part == "." || part == "..") return host;
    if (host_kind(host_join(dir, host)) != HOST_MISSING) return host;
    std::vector<host_entry> entries;
    if (!host_list_dir(dir, &entries)) return host;
    std::string want = cp932_fold(part);
    std::string best;
    bool found = false;
    for (const host_entry& e : entries) {
        if (cp932_fold(host_name_to_cp932(e.name)) != want) continue;
        if (!found || e.name < best) best = e.name;
        found = true;
    }
    return found ? best : host;
}

std::string resolve_parts(const std::string& base, const std::vector<std::string>& parts, size_t count) {
    std::string host = base;
    for (size_t i = 0; i < count; i++) host = host_join(host, resolve_component(host, parts[i]));
    return host;
}

// One character of CP932 text: one byte, or a lead byte and its second byte.
std::vector<std::string> characters(const std::string& s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
        size_t len = cp932_lead((unsigned char)s[i]) && i + 1 < s.size() ? 2 : 1;
        out.push_back(s.substr(i, len));
        i += len;
    }
    return out;
}

// DOS wildcards on one part (name or extension), both folded: "*" takes any
// run of characters, "?" one character or none at the part's end (as the DOS
// blank padding lets it). One pass with a return to the last "*" on a
// mismatch: the work is at most the product of the two lengths, where trying
// every split at every "*" would grow exponentially with the stars.
bool wild_match(const std::vector<std::string>& p, const std::vector<std::string>& t) {
    size_t pi = 0, ti = 0, star = p.size(), star_ti = 0;
    while (ti < t.size()) {
        if (pi < p.size() && p[pi] == "*") {
            star = pi++;
            star_ti = ti;
        } else if (pi < p.size() && (p[pi] == "?" || p[pi] == t[ti])) {
            pi++;
            ti++;
        } else if (star != p.size()) {
            pi = star + 1; // the last "*" takes one character more
            ti = ++star_ti;
        } else {
            return false;
        }
    }
    while (pi < p.size() && (p[pi] == "*" || p[pi] == "?")) pi++; // "?" past the end matches nothing
    return pi == p.size();
}

void split_name(const std::string& s, std::string* name, std::string* ext, bool* dot) {
    size_t at = extension_dot(s.data(), s.size());
    *dot = at < s.size();
    *name = s.substr(0, at);
    *ext = *dot ? s.substr(at + 1) : std::string();
}

} // namespace

bool dos_name_matches(const char* pattern, const char* name) {
    std::string pn, pe, fn, fe;
    bool pdot, fdot;
    split_name(cp932_fold(pattern), &pn, &pe, &pdot);
    split_name(cp932_fold(name), &fn, &fe, &fdot);
    if (!wild_match(characters(pn), characters(fn))) return false;
    // No extension in the pattern, or a bare trailing dot: only names without one.
    if (pe.empty()) return fe.empty();
    return wild_match(characters(pe), characters(fe));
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
    *host = resolve_parts(p.base, p.parts, p.parts.size());
    if (host->empty()) *host = ".";
    return true;
}

int dos_findfirst(const char* pattern, dos_ffblk* ff, int) {
    ff->matches.clear();
    ff->next = 0;
    ff->ff_name[0] = 0;
    if (dos_path_check(pattern)) return -1;
    size_t n = strlen(pattern);
    if (n == 0 || separator((unsigned char)pattern[n - 1])) return -1;
    parsed_path p;
    if (!parse_path(pattern, &p) || p.parts.empty()) return -1;
    std::string wanted = p.parts.back();
    std::string dir = resolve_parts(p.base, p.parts, p.parts.size() - 1);
    std::vector<host_entry> entries;
    if (!host_list_dir(dir, &entries)) return -1;
    for (const host_entry& e : entries) {
        if (e.kind != HOST_FILE || e.name[0] == '.') continue; // no folders, no hidden files
        std::string name = host_name_to_cp932(e.name);
        if (name.size() >= DOS_MAXNAME) continue;
        if (dos_name_matches(wanted.c_str(), name.c_str())) ff->matches.push_back(name);
    }
    std::sort(ff->matches.begin(), ff->matches.end());
    return dos_findnext(ff);
}

int dos_findnext(dos_ffblk* ff) {
    if (ff->next >= ff->matches.size()) return -1;
    const std::string& name = ff->matches[ff->next++];
    memcpy(ff->ff_name, name.c_str(), name.size() + 1);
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
