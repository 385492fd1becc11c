// The host's own lines on standard error that come in the middle of a run
// (no sound device, say), kept out of the program's status line.
//
// The program's status line ("[name] ... playing now") has no line feed
// until its file ends, and while it stands a host line on the same terminal
// would land inside it. So when standard output and standard error are both
// terminals, such a line goes above the status block the host draws there
// (host/status_line.h), at once; amid any other text without its line feed
// it waits until the console has just ended a line, or until the run ends.
// Elsewhere it is printed at once.
#pragma once
#include <string>

// The console's report after each piece of text it wrote to a terminal:
// whether that text ended a line. A line that waits is printed then.
void notice_console_wrote(bool at_line_start);
// 'line' (with its line feed) on standard error, now or once the cursor is
// at the start of a line.
void notice_say(const std::string& line);
// The run is ending: what waits is printed now, on a line of its own.
void notice_flush();
