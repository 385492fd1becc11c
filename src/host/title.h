// The terminal's title: what plays and for how long, shown without a byte of
// the program's own output, and the terminal's own title put back on every
// way out.
//
// Used only when standard error or standard output is a terminal and TERM is
// set and is not "dumb". The first title pushes the terminal's own titles
// onto xterm's title stack (CSI 22;0t); the end pops them (CSI 23;0t).
// Titles are OSC 0 (icon name and window title), ended by BEL.
#pragma once
#include <string>

// True when titles are shown on this run's terminal.
bool title_wanted();
// Sets the title to 'text' (already in the console's encoding; control bytes
// are shown as '?'). A write that fails ends the run as for standard error.
void title_show(const std::string& text);
// Async-signal-safe: a title is shown and not yet put back.
bool title_is_shown();
// Puts the terminal's own title back (checked: a failure is an output error).
void title_put_back(bool at_once);
// Async-signal-safe: the same, for a process about to die (unchecked).
void title_die_now();
// Async-signal-safe, from the stop handler (Ctrl-Z): the terminal's own
// title back while the job is stopped.
void title_stop_now();
// At each pump: a title put back by a stop is shown again.
void title_pump();
