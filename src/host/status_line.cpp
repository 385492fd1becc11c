// The program's status line on a terminal, drawn by the host, with a host line under it.
#include "host/status_line.h"
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "host/encoding.h"
#include "host/run_exit.h"

namespace {

int active_ = -1;          // standard output is a terminal: 1, 0, or -1 until asked
bool dead_ = false;        // a write failed: nothing more goes to the terminal
bool cp932_ = false;       // the terminal takes CP932 (else UTF-8)
std::string esc_;          // an escape sequence not yet whole
std::string line_;         // the program's text since its last line feed (outside a status)
bool in_block_ = false;    // a save came and its line feed has not
std::string prefix_;       // the line's text before the save, drawn again with the block
std::string text_;         // the status text since the last restore
std::string host_;         // the host line's text, cut at drawing
std::vector<std::string> tails_; // what may follow it, longest first: the first that fits whole
std::string out_;          // bytes for the terminal, written at the end of each call
bool dirty_ = false;       // the status text changed since the block was drawn
int width_ = 0;            // the width the block was drawn at; 0 until asked

// A line's text before its save is kept this long at most; a longer one is
// not redrawn (the status then starts afresh on its own line).
constexpr size_t PREFIX_MAX = 1024;

// What the signal handlers see. The block is drawn with SIGTSTP held off, so
// the stop handler always finds these matching the screen.
volatile sig_atomic_t shown_ = 0;     // the block is on the screen
volatile sig_atomic_t up_ = 0;        // rows from the block's first row down to the cursor
volatile sig_atomic_t redraw_ = 0;    // a resize or a continue: draw at the next pump
volatile sig_atomic_t resized_ = 0;
volatile sig_atomic_t host_shown_ = 0; // the cursor is on the host line (else at the status's end)
char erase_[32];                      // up to the first row, clear to the end of the screen
volatile sig_atomic_t erase_len_ = 0;

void on_winch(int) {
    resized_ = 1;
    redraw_ = 1;
}

// A failed write of the signal handlers' own: kept for the next ordinary
// write to report (a handler cannot).
volatile sig_atomic_t raw_error_ = 0;

void write_raw(const char* p, size_t n) {
    while (n) {
        ssize_t k = write(STDOUT_FILENO, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            raw_error_ = k < 0 ? errno : EIO;
            return;
        }
        p += k;
        n -= size_t(k);
    }
}

int ask_width() {
    struct winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

// East Asian Wide and Fullwidth ranges (Unicode's EastAsianWidth.txt, W and F).
struct range {
    uint32_t from, to;
};
constexpr range WIDE[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
};

int wide(uint32_t c) {
    for (const range& r : WIDE)
        if (c >= r.from && c <= r.to) return 2;
    return 1;
}

// The next character of 'text' at 'i': its columns (0 for a control byte),
// and 'i' moved past it.
int next_char(const std::string& text, size_t& i, bool cp932) {
    unsigned char c = static_cast<unsigned char>(text[i++]);
    if (c < 0x20 || c == 0x7F) return 0;
    if (c < 0x80) return 1;
    if (cp932) {
        if (cp932_lead(c) && i < text.size()) {
            i++;
            return 2;
        }
        return 1; // half-width katakana, or a byte shown as one
    }
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t cp = c & (0x3F >> extra);
    for (; extra && i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; extra--)
        cp = cp << 6 | (static_cast<unsigned char>(text[i++]) & 0x3F);
    if (cp >= 0x300 && cp <= 0x36F) return 0; // combining marks
    return wide(cp);
}

// How the terminal lays 'text' out from the start of a row at 'width'
// columns: the row the cursor ends on (0 = the first), as it wraps (a
// character that does not fit goes whole to the next row; a text that ends at
// the last column leaves the cursor on that row, its wrap still pending).
int last_row(const std::string& text, int width, bool cp932) {
    int row = 0, col = 0;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\x1b') { // escape sequences take no column
            size_t j = i + 1;
            if (j < text.size() && text[j] == '[') {
                j++;
                while (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x20 &&
                       static_cast<unsigned char>(text[j]) < 0x40)
                    j++;
            }
            i = j + 1;
            continue;
        }
        if (text[i] == '\r') col = 0;
        if (text[i] == '\t') col = col + 8 - col % 8 > width ? width : col + 8 - col % 8;
        int w = next_char(text, i, cp932);
        if (w == 0) continue;
        if (col + w > width) {
            row++;
            col = 0;
        }
        col += w;
    }
    return row;
}

void emit_out() {
    if (int e = raw_error_) {
        raw_error_ = 0;
        dead_ = true;
        shown_ = 0;
        out_.clear();
        output_error("standard output", e);
        return;
    }
    if (out_.empty()) return;
    std::string text;
    text.swap(out_);
    if (dead_) return;
    int e = exit_write_all(STDOUT_FILENO, text.data(), text.size(), true);
    if (e == 0) return;
    dead_ = true;
    shown_ = 0;
    if (e != ECANCELED) output_error("standard output", e);
}

// Back to the block's first row, cleared to the end of the screen.
std::string erase_sequence() {
    char s[32];
    if (up_ > 0) std::snprintf(s, sizeof s, "\r\x1b[%dA\x1b[J", int(up_));
    else std::snprintf(s, sizeof s, "\r\x1b[J");
    return s;
}

// The host line within 'width' columns (one short of it, so that no wrap
// is left pending): cut, never wrapped.
std::string cut(const std::string& text, int width) {
    size_t i = 0, end = 0;
    int col = 0;
    while (i < text.size()) {
        int w = next_char(text, i, false);
        if (col + w > width - 1) break;
        col += w;
        end = i;
    }
    return text.substr(0, end);
}

// The host line at 'width': its text, cut, and the first of the tails that
// still fits whole after it (none when none does).
std::string fit(const std::string& text, const std::vector<std::string>& tails, int width) {
    std::string line = cut(text, width);
    if (line.size() < text.size()) return line;
    size_t used = status_line_columns(line, false);
    for (const std::string& tail : tails) {
        if (used + status_line_columns(tail, false) <= size_t(width > 0 ? width - 1 : 0)) return line + tail;
    }
    return line;
}

// The stop handler's way to erase what 'draw' just left.
void keep_erase() {
    std::string e = erase_sequence();
    size_t n = e.size() < sizeof erase_ ? e.size() : sizeof erase_ - 1;
    for (size_t i = 0; i < n; i++) erase_[i] = e[i];
    erase_len_ = sig_atomic_t(n);
}

struct stop_held {
    sigset_t old;
    stop_held() {
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, SIGTSTP);
        sigprocmask(SIG_BLOCK, &s, &old);
    }
    ~stop_held() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

// The block drawn again from its first row; 'final' ends it with the
// program's line feed and no host line.
void draw(bool final) {
    stop_held held;
    if (resized_ || width_ == 0) {
        resized_ = 0;
        width_ = ask_width();
    }
    // Not shown (erased at a stop, or a notice above it): the cursor is at
    // the start of the row the block is to take.
    out_ += erase_sequence();
    std::string status = prefix_ + text_;
    out_ += status;
    int row = last_row(status, width_, cp932_);
    bool host_drawn = false;
    if (final) {
        out_ += '\n';
    } else {
        std::string host = host_.empty() ? std::string() : fit(host_, tails_, width_);
        if (!host.empty()) {
            out_ += "\r\n";
            out_ += host;
            row++;
            host_drawn = true;
        }
    }
    redraw_ = 0;
    dirty_ = false;
    // The write may take a waiting signal's way out before its first byte:
    // until it is done, the state describes the screen as it was.
    emit_out();
    if (dead_) return;
    shown_ = final ? 0 : 1;
    up_ = final ? 0 : row;
    host_shown_ = host_drawn;
    if (!final) keep_erase();
}

void on_save() {
    if (in_block_) return; // a second save where the block already starts
    stop_held held;
    emit_out();
    in_block_ = true;
    if (line_.size() > PREFIX_MAX) {
        out_ += "\r\n";
        line_.clear();
    }
    prefix_ = line_;
    text_.clear();
    // The cursor stands at the end of the line's text: the block starts on
    // that line's first row.
    if (width_ == 0) width_ = ask_width();
    up_ = last_row(prefix_, width_, cp932_);
    shown_ = 1;
    host_shown_ = 0;
    keep_erase();
}

void take(char c) {
    if (!in_block_) {
        out_ += c;
        if (c == '\n') line_.clear();
        else if (line_.size() <= PREFIX_MAX) line_ += c; // past it, only its length matters
        return;
    }
    if (c == '\n') {
        draw(true);
        in_block_ = false;
        line_.clear();
        return;
    }
    text_ += c;
    dirty_ = true;
}

void take_sequence(const std::string& seq) {
    if (seq == "\x1b[s") return on_save();
    if (seq == "\x1b[u") {
        // A restore without a save (none on this line) saves here first.
        if (!in_block_) on_save();
        text_.clear();
        dirty_ = true;
        return;
    }
    for (char c : seq) take(c);
}

bool complete(const std::string& seq) {
    if (seq.size() < 2) return false;
    if (seq[1] != '[') return true;
    unsigned char last = static_cast<unsigned char>(seq.back());
    return seq.size() > 2 && !(last >= 0x20 && last < 0x40);
}

} // namespace

bool status_line_active() {
    if (active_ < 0) {
        // A dumb terminal moves no cursor: the program's bytes go to it as
        // they are, as to a file.
        const char* term = std::getenv("TERM");
        bool capable = term && *term && std::strcmp(term, "dumb") != 0;
        active_ = capable && isatty(STDOUT_FILENO) ? 1 : 0;
        if (active_) {
            struct sigaction sa{};
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESTART;
            sa.sa_handler = on_winch;
            sigaction(SIGWINCH, &sa, nullptr);
        }
    }
    return active_ == 1;
}

void status_line_write(const std::string& host, bool cp932) {
    cp932_ = cp932;
    for (char c : host) {
        if (!esc_.empty()) {
            esc_ += c;
            if (!complete(esc_)) continue;
            std::string seq;
            seq.swap(esc_);
            take_sequence(seq);
            continue;
        }
        if (c == '\x1b') {
            esc_ = c;
            continue;
        }
        take(c);
    }
    if (in_block_ && dirty_) draw(false);
    else emit_out();
}

bool status_line_at_line_start() { return !in_block_ && line_.empty() && esc_.empty(); }

bool status_line_open() { return in_block_ && !dead_; }

void status_line_set_host(const std::string& text, const std::vector<std::string>& tails) {
    if (text == host_ && tails == tails_) return;
    host_ = text;
    tails_ = tails;
    if (in_block_ && !dead_) draw(false);
}

void status_line_above(const std::string& line) {
    if (!in_block_ || dead_) {
        std::fputs(line.c_str(), stderr);
        return;
    }
    {
        stop_held held;
        out_ += erase_sequence();
        shown_ = 0;
        up_ = 0;
        emit_out();
        std::fputs(line.c_str(), stderr);
    }
    draw(false);
}

void status_line_pump() {
    if (raw_error_) emit_out(); // reports it
    if (!redraw_) return;
    redraw_ = 0;
    if (in_block_ && !dead_) draw(false);
    else if (resized_) {
        resized_ = 0;
        width_ = ask_width();
    }
}

size_t status_line_columns(const std::string& text, bool cp932) {
    size_t n = 0;
    for (size_t i = 0; i < text.size();) n += size_t(next_char(text, i, cp932));
    return n;
}

void status_line_stop_now() {
    if (!shown_) return;
    write_raw(erase_, size_t(erase_len_));
    shown_ = 0;
    up_ = 0;
    redraw_ = 1;
}

void status_line_continued() {
    // Stopped without the stop handler (SIGSTOP, a SIGTTOU stop): the block
    // was never erased and the shell has written below it since. It stays
    // there as history, and the block is drawn again where the cursor is.
    if (shown_) {
        shown_ = 0;
        up_ = 0;
    }
    redraw_ = 1;
}

void status_line_end_now() {
    if (!shown_) return;
    shown_ = 0;
    if (host_shown_) write_raw("\r\x1b[K", 4);
    else write_raw("\r\n", 2);
}
