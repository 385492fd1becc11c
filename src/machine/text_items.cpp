// The items of the LURVIK_* texts and the seconds in them.
#include "machine/text_items.h"

// Cuts a text into items and turns decimal seconds into machine ticks in integers alone. The items
// are views into the caller's text, which must outlive them; empty ones are kept, so "a,,b" split
// at ',' gives three.
std::vector<std::string_view> split_items(std::string_view text, char separator) {
    std::vector<std::string_view> items;
    for (size_t start = 0;;) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            items.push_back(text.substr(start));
            return items;
        }
        items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Writes *out only on success.
bool parse_seconds(std::string_view text, machine_time* out) {
    size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot), fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
    // "5." and ".5" pass; "." and an empty text do not.
    if ((whole.empty() && fraction.empty()) || fraction.size() > SECONDS_FRACTION_DIGITS) return false;
    machine_time seconds = 0;
    for (char c : whole) {
        if (c < '0' || c > '9') return false;
        seconds = seconds * 10 + machine_time(c - '0');
        // Tested at each digit, so a long run of digits cannot keep growing the sum.
        if (seconds > SECONDS_WHOLE_MAX) return false;
    }
    // At most 10^12 - 1 parts of 10^12 times 2^34 ticks: 128 bits for the product.
    unsigned __int128 parts = 0, scale = 1;
    // "25" ends as parts 25, scale 100: a quarter of a second, rounded down to a whole tick. A
    // second dot fails here as a non-digit.
    for (char c : fraction) {
        if (c < '0' || c > '9') return false;
        parts = parts * 10 + unsigned(c - '0');
        scale *= 10;
    }
    *out = seconds * TICKS_PER_SECOND + machine_time(parts * TICKS_PER_SECOND / scale);
    return true;
}
