// Code page 932 at the host boundary: to and from UTF-8, with a reversible escape.
//
// Host names and arguments are bytes, mostly UTF-8. Turning them into CP932
// must never lose one: a byte that is not part of valid UTF-8, and a character
// that CP932 cannot hold exactly (U+301C WAVE DASH goes to 0x8160, which reads
// back as U+FF5E), is carried as an escape code, one per host byte, in the
// CP932 user-defined area: lead 0xF0-0xF2, trail 0x80-0xFC (byte b is
// lead 0xF0 + b / 125, trail 0x80 + b % 125). Genuine characters that CP932
// would put in those three rows (U+E000-U+E233) are escaped too, so every code
// there is an escape and every host name comes back byte for byte. Escape codes
// hold no ASCII byte, so neither separators nor case folding can touch them.
// Control characters (0x00-0x1F, 0x7F) are escaped as well: text from the
// host never carries a terminal control into the program's output.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Shift-JIS lead byte: 0x81-0x9F, 0xE0-0xFC.
inline bool cp932_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Host bytes to CP932, escaping what does not round-trip.
std::string host_to_cp932(std::string_view host);
// A host file name to CP932: as host_to_cp932, but "\\" and ":" are escaped
// too, since in a DOS path they would read as a separator or a drive.
std::string host_name_to_cp932(std::string_view name);
// An option's text (an argument beginning with "/" or "-") to CP932: as
// host_to_cp932, but HT, LF, VT, FF and CR pass as typed, since the program
// skips them before an option's number; other controls stay escaped.
std::string host_option_to_cp932(std::string_view option);
// CP932 to UTF-8; escape codes give back their host bytes. Bytes that are not
// CP932 pass through unchanged.
std::string cp932_to_utf8(std::string_view text);
// CP932 left as it is, but with escape codes turned back into their host
// bytes: the exact inverse of the escape.
std::string cp932_unescape(std::string_view text);
// The program's text for the console, in UTF-8 (as cp932_to_utf8) or left in
// CP932 (as cp932_unescape), except that what is no character is shown
// visibly, in one form for every text: an escaped control character as its
// Control Pictures sign (U+2400 + byte, U+2421 for DEL) in UTF-8, as "?" in
// CP932; a byte of the program's that is no CP932 character (0x80, 0xA0,
// 0xFD-0xFF, a lead byte without its second) as U+FFFD in UTF-8, and as "?"
// in CP932 when 'terminal' (in a file or a pipe a CP932 console keeps the
// program's bytes exactly). The program's own control bytes pass as they are.
std::string cp932_for_console(std::string_view text, bool utf8, bool terminal = true);
// Host text (UTF-8, or any bytes) as a message shows it, on one line and
// bounded: its first SHOWN_MAX_CHARS characters, then "..." when more
// follow; a control character as its Control Pictures sign, a byte that is
// not part of valid UTF-8 and a C1 control as U+FFFD (the console's forms).
constexpr size_t SHOWN_MAX_CHARS = 80;
std::string host_text_shown(std::string_view text, size_t max_chars = SHOWN_MAX_CHARS);
// Case folding of CP932 text as the program lower-cases paths: A-Z to a-z, and
// the full-width capitals 0x8260-0x8279 to 0x8281-0x829A; second bytes of other
// double-byte characters are left alone.
std::string cp932_fold(std::string_view text);
// The length of the longest prefix of 'text' that does not end inside a
// double-byte character (for output that arrives in pieces).
size_t cp932_whole_prefix(std::string_view text);
