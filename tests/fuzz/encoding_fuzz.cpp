// Code page 932 at the host boundary, on any bytes: host text and host names
// come back byte for byte through CP932; a name's CP932 form holds no single
// byte "\\" or ":"; folding keeps the length and is idempotent; the whole
// prefix ends on a character boundary; text without escape codes is left
// alone by the unescape; every conversion takes any bytes.
#include <string>
#include "fuzz_support.h"
#include "host/encoding.h"

namespace {

// No "\\" or ":" that is a character of its own (second bytes may be 0x5C).
bool no_single_byte(const std::string& cp932, char a, char b) {
    for (size_t i = 0; i < cp932.size(); i++) {
        unsigned char c = static_cast<unsigned char>(cp932[i]);
        if (cp932_lead(c)) i++;
        else if (c == static_cast<unsigned char>(a) || c == static_cast<unsigned char>(b)) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);

    std::string text = host_to_cp932(bytes);
    fuzz_check(cp932_to_utf8(text) == bytes, "host text comes back through CP932");
    std::string name = host_name_to_cp932(bytes);
    fuzz_check(cp932_to_utf8(name) == bytes, "a host name comes back through CP932");
    fuzz_check(no_single_byte(name, '\\', ':'), "a name's CP932 form has no separator or drive colon");
    fuzz_check(cp932_fold(name) == cp932_fold(cp932_fold(name)), "folding a name twice is folding it once");

    // The input as CP932 text of any kind.
    std::string folded = cp932_fold(bytes);
    fuzz_check(folded.size() == bytes.size(), "folding keeps the length");
    fuzz_check(cp932_fold(folded) == folded, "folding twice is folding once");
    size_t whole = cp932_whole_prefix(bytes);
    fuzz_check(whole <= bytes.size() && whole + 1 >= bytes.size(), "the whole prefix leaves at most one byte");
    fuzz_check(cp932_whole_prefix(bytes.substr(0, whole)) == whole, "the whole prefix is whole");
    cp932_to_utf8(bytes);
    std::string unescaped = cp932_unescape(bytes);
    bool escape_leads = false;
    for (unsigned char c : bytes) escape_leads |= c >= 0xF0 && c <= 0xF2;
    fuzz_check(escape_leads || unescaped == bytes, "text without escape codes is left as it is");
    return 0;
}
