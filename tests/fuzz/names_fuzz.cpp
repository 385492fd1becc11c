// DOS names on any bytes. The first byte picks the check:
//   even: the rest is a path; fnsplit's parts fit their buffers, and when
//         they hold the whole path fnmerge gives it back;
//   odd:  the rest is a pattern, a NUL, a name; the match takes any pair,
//         and a name without wildcards matches itself and its folded form.
#include <algorithm>
#include <cstring>
#include <string>
#include "fuzz_support.h"
#include "host/encoding.h"
#include "platform/dosdir.h"

namespace {

bool has_wildcard(const std::string& s) {
    for (size_t i = 0; i < s.size(); i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (cp932_lead(c)) i++;
        else if (c == '*' || c == '?') return true;
    }
    return false;
}

void split_and_merge(const std::string& input) {
    std::string path = input.substr(0, std::min(input.find('\0'), size_t(DOS_MAXPATH - 1)));
    static char drive[DOS_MAXDRIVE], dir[DOS_MAXDIR], name[DOS_MAXFILE], ext[DOS_MAXEXT], merged[DOS_MAXPATH];
    dos_fnsplit(path.c_str(), drive, dir, name, ext);
    fuzz_check(std::strlen(drive) < DOS_MAXDRIVE && std::strlen(dir) < DOS_MAXDIR &&
                   std::strlen(name) < DOS_MAXFILE && std::strlen(ext) < DOS_MAXEXT,
               "fnsplit's parts fit their buffers");
    dos_fnmerge(merged, drive, dir, name, ext);
    fuzz_check(std::strlen(merged) < DOS_MAXPATH, "fnmerge's path fits its buffer");
    size_t start = path.find_first_not_of(' ');
    std::string rest = start == std::string::npos ? "" : path.substr(start);
    if (std::strlen(drive) + std::strlen(dir) + std::strlen(name) + std::strlen(ext) == rest.size())
        fuzz_check(merged == rest, "fnmerge gives back the path that fnsplit took apart whole");
}

void match(const std::string& input) {
    size_t nul = input.find('\0');
    std::string pattern = input.substr(0, nul);
    std::string name = nul == std::string::npos ? "" : input.substr(nul + 1);
    name = name.substr(0, name.find('\0'));
    dos_name_matches(pattern.c_str(), name.c_str());
    if (!has_wildcard(name)) {
        fuzz_check(dos_name_matches(name.c_str(), name.c_str()), "a name matches itself");
        fuzz_check(dos_name_matches(name.c_str(), cp932_fold(name).c_str()), "a name matches its folded form");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) match(rest);
    else split_and_merge(rest);
    return 0;
}
