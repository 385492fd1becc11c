// The host's line after the board's rate refusal: which file, which rate, what plays it.
#include "host/explain.h"
#include <cstring>
#include "host/encoding.h"
#include "host/notice.h"

namespace {

// "この周波数はPC9801-86ボードでの再生はできません\n" in code page 932, as the
// PC-9801-86 player prints it (src/pcm86): the host side holds no CP932 literals.
const char RATE_REFUSAL[] =
    "\x82\xb1\x82\xcc\x8e\xfc\x94\x67\x90\x94\x82\xcd" "PC9801-86"
    "\x83\x7b\x81\x5b\x83\x68\x82\xc5\x82\xcc\x8d\xc4\x90\xb6\x82\xcd\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\n";

// The file rates the player takes: 44100 Hz divided by 1, 4/3, 2, 8/3, 4,
// 16/3, 8 and 32/3, as files name them rounded (11025 Hz also as 11030).
const char BOARD_RATES[] = "44100, 33080, 22050, 16540, 11025 or 11030, 8270, 5520, 4130 Hz";

std::string last_host;
uint32_t last_rate = 0;

} // namespace

void explain_file_opened(const std::string& host, uint32_t rate) {
    last_host = host;
    last_rate = rate;
}

std::string explain_rate_line(const std::string& host, uint32_t rate) {
    std::string line = "lurvik: " + host_text_shown(host) + ": ";
    line += rate ? std::to_string(rate) + " Hz is" : std::string("its rate is");
    line += " not a rate of the PC-9801-86 board (";
    line += BOARD_RATES;
    line += "); /beep and /psg play other rates";
    return line;
}

void explain_program_text(const char* text) {
    // The first byte tells nearly every text apart at once.
    if (text[0] != RATE_REFUSAL[0] || std::strcmp(text, RATE_REFUSAL) != 0 || last_host.empty()) return;
    notice_say(explain_rate_line(last_host, last_rate) + "\n");
}
