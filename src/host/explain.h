// The host's English word after a message of the program's that names no file.
//
// The PC-9801-86 player refuses a rate the board has no setting for with one
// Japanese line and no file name. The host knows the file the program opened
// last and its rate (host/wave_header.h), and adds one line on standard error naming both and
// what plays such a file. The program's own bytes are never changed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The program opened host file 'host', whose header gives 'rate' (0: none).
void explain_file_opened(const std::string& host, uint32_t rate);
// The program wrote 'text' (code page 932) to standard output: after the
// board's rate refusal, the host's line (host/notice.h).
void explain_program_text(const char* text);
// The line for file 'host' at 'rate' (0: not known), without the line feed.
std::string explain_rate_line(const std::string& host, uint32_t rate);
