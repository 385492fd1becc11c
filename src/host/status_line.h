// The program's status line on a terminal, drawn by the host, with a host line under it.
//
// The program shows where it is in a file by saving the cursor (ESC [ s)
// once and writing each new state after a restore (ESC [ u): "[NAME] ...
// playing now", and at the end "[NAME] ... played" and a line feed. Sent
// raw, that goes wrong on a real terminal: the saved cursor row does not
// follow a scroll, so a status wider than the screen is printed again a row
// off; a stop (Ctrl-Z) leaves it under the shell's prompt. So on a terminal
// the console hands the program's standard output here instead: the two
// codes are taken here, the status text kept, and the block (the text, then
// one host line of facts and keys) is drawn again from its first row each
// time: up to it (CR, CSI n A), clear to the end of the screen (CSI J),
// write. The program's line feed ends the status: its final text stays,
// the host line goes, and output goes on as the program wrote it. In a file
// or a pipe none of this is used and the program's bytes go out unchanged.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Standard output is a terminal, TERM set and not "dumb": the console
// writes through here.
bool status_line_active();
// The program's text, already in the console's encoding (CP932 when
// 'cp932', else UTF-8), to the terminal.
void status_line_write(const std::string& host, bool cp932);
// The cursor is at the start of a line (no status stands, the last text
// ended a line).
bool status_line_at_line_start();
// True while a status block stands on the screen (a save without its line feed).
bool status_line_open();
// Sets the host line's text (one line, no control bytes, ASCII in the
// tails); empty: none. 'tails' may follow it, longest first: at each draw
// the first that fits the terminal's width whole is added (the keys, in
// shorter and shorter words). Drawn at once when it differs from what is
// shown.
void status_line_set_host(const std::string& text, const std::vector<std::string>& tails = {});
// A line of the host's own (with its line feed) on standard error, above the
// block: the block is erased, the line printed, the block drawn again.
void status_line_above(const std::string& line);
// At each pump and wait: a resize or a continue after a stop is drawn now.
void status_line_pump();
// Columns 'text' (UTF-8, or CP932 when 'cp932') takes on a terminal: a
// double-byte or East Asian wide character takes 2, escape sequences none.
size_t status_line_columns(const std::string& text, bool cp932);
// Async-signal-safe, from the stop handler: the block is erased from the
// screen (and drawn again at the next pump once continued).
void status_line_stop_now();
// Async-signal-safe, from the continue handler: redraw at the next pump.
void status_line_continued();
// Async-signal-safe, on a way out with a status standing: the host line
// goes, the status text stays and the cursor is left on a fresh line.
void status_line_end_now();
