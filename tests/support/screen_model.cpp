// Test helper: a small model of a terminal's screen.
#include "support/screen_model.h"
#include <clocale>
#include <cstdlib>
#include <cwchar>

// Replays terminal output on a grid of cells, so that a test can compare what a user would see.
// feed sorts bytes into escape sequences, UTF-8 characters and controls, and keeps unfinished ones
// in members, so a sequence may be split between calls. Characters go through put, which wraps and
// scrolls by way of line_feed; csi moves the cursor and erases. lines joins scrollback and screen
// again into unwrapped text.
ScreenModel::ScreenModel(int cols, int rows) : cols_(cols), rows_(rows), screen_(size_t(rows)) {
    for (line& l : screen_) l.cells.assign(size_t(cols), " ");
}

void ScreenModel::clear_from(line& l, int col) {
    for (size_t c = size_t(col); c < l.cells.size(); c++) l.cells[c] = " ";
    // The end of the row is erased, so its text no longer runs on into the next one.
    l.wrapped = false;
}

void ScreenModel::line_feed() {
    pending_ = false;
    if (row_ + 1 < rows_) {
        row_++;
        return;
    }
    // The row keeps its wrapped flag in the scrollback, so lines can still join it to the one
    // below. The column is left alone: only CR returns it to 0.
    scrollback_.push_back(screen_.front());
    screen_.erase(screen_.begin());
    screen_.push_back(line{std::vector<std::string>(size_t(cols_), " "), false});
}

void ScreenModel::put(const std::string& ch, int width) {
    // Combining marks (width 0) and unprintable characters (-1) take no cell and are dropped.
    if (width <= 0) return;
    // On 80 columns the 80th character leaves the cursor at column 79 with pending_ set, and the
    // 81st wraps. A wide one at column 79 wraps at once, as 79 + 2 > 80.
    if (pending_ || col_ + width > cols_) {
        // A wide character that does not fit leaves the last column empty,
        // no part of the text.
        if (!pending_)
            for (int c = col_; c < cols_; c++) screen_[size_t(row_)].cells[size_t(c)] = "";
        // Marked before line_feed, which moves row_ or scrolls this row away.
        screen_[size_t(row_)].wrapped = true;
        col_ = 0;
        line_feed();
    }
    line& l = screen_[size_t(row_)];
    l.cells[size_t(col_)] = ch;
    if (width == 2 && col_ + 1 < cols_) l.cells[size_t(col_ + 1)] = "";
    col_ += width;
    if (col_ >= cols_) {
        col_ = cols_ - 1;
        pending_ = true;
    }
}

void ScreenModel::csi(const std::string& params, char final) {
    // atoi stops at the first ';', so just the first parameter counts. For the moves, a missing
    // count or 0 means 1.
    int n = params.empty() ? 0 : std::atoi(params.c_str());
    int step = n > 0 ? n : 1;
    switch (final) {
    case 'A': row_ = row_ - step < 0 ? 0 : row_ - step; pending_ = false; break;
    case 'B': row_ = row_ + step >= rows_ ? rows_ - 1 : row_ + step; pending_ = false; break;
    case 'C': col_ = col_ + step >= cols_ ? cols_ - 1 : col_ + step; pending_ = false; break;
    case 'D': col_ = col_ - step < 0 ? 0 : col_ - step; pending_ = false; break;
    case 'K':
        if (n == 0) clear_from(screen_[size_t(row_)], col_);
        break;
    case 'J':
        if (n == 0) {
            clear_from(screen_[size_t(row_)], col_);
            for (int r = row_ + 1; r < rows_; r++) clear_from(screen_[size_t(r)], 0);
        }
        break;
    case 's': saved_row_ = row_; saved_col_ = col_; break;
    case 'u': row_ = saved_row_; col_ = saved_col_; pending_ = false; break;
    default: break; // modes, titles' stack, colours: nothing on the screen
    }
}

void ScreenModel::feed(const std::string& bytes) {
    for (char c8 : bytes) {
        unsigned char c = static_cast<unsigned char>(c8);
        if (!esc_.empty()) {
            esc_ += c8;
            if (esc_[1] == ']') { // OSC, ended by BEL or ST
                // ST is two bytes, ESC and a backslash, so the byte before this one is checked as
                // well.
                if (c == 0x07 || (esc_.size() > 2 && esc_[esc_.size() - 2] == '\x1b' && c == '\\')) esc_.clear();
                continue;
            }
            if (esc_[1] != '[') {
                if (c == '7') { saved_row_ = row_; saved_col_ = col_; }
                if (c == '8') { row_ = saved_row_; col_ = saved_col_; pending_ = false; }
                esc_.clear();
                continue;
            }
            // The '[' itself lies in the range of final bytes; the size test keeps it from ending
            // the sequence. For ESC [ 1 2 C the size is 5 and the parameters are "12".
            if (esc_.size() > 2 && c >= 0x40 && c <= 0x7E) {
                csi(esc_.substr(2, esc_.size() - 3), char(c));
                esc_.clear();
            }
            continue;
        }
        if (utf8_left_) {
            utf8_ += c8;
            if (--utf8_left_ == 0) {
                wchar_t w = 0;
                std::mbstate_t st{};
                // mbrtowc and wcwidth go by the process's locale, which may still be plain C here.
                std::setlocale(LC_CTYPE, "C.UTF-8");
                std::mbrtowc(&w, utf8_.data(), utf8_.size(), &st);
                put(utf8_, wcwidth(w));
            }
            continue;
        }
        if (c == 0x1b) esc_ = "\x1b";
        else if (c == '\r') { col_ = 0; pending_ = false; }
        else if (c == '\n') line_feed();
        else if (c == '\b') { if (col_ > 0) col_--; pending_ = false; }
        else if (c == 0x07 || c < 0x20) {}
        else if (c < 0x80) put(std::string(1, c8), 1);
        else {
            utf8_ = std::string(1, c8);
            // The lead byte tells how many bytes follow: 0xE2 starts a three-byte character, so 2
            // are left.
            utf8_left_ = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        }
    }
}

void ScreenModel::resize(int cols, int rows) {
    for (line& l : screen_) l.cells.resize(size_t(cols), " ");
    while (int(screen_.size()) > rows) {
        // Rows leave at the top while the cursor has rows above it, so it stays on its text: from
        // 24 rows to 20 with the cursor on row 23, four scroll off and it ends on 19. Once it is
        // on the top row, rows are cut from the bottom.
        if (row_ > 0) {
            scrollback_.push_back(screen_.front());
            screen_.erase(screen_.begin());
            row_--;
        } else {
            screen_.pop_back();
        }
    }
    while (int(screen_.size()) < rows) screen_.push_back(line{std::vector<std::string>(size_t(cols), " "), false});
    cols_ = cols;
    rows_ = rows;
    if (col_ >= cols_) col_ = cols_ - 1;
    pending_ = false;
}

std::vector<std::string> ScreenModel::lines() const {
    std::vector<std::string> out;
    std::string text;
    auto take = [&](const line& l) {
        for (const std::string& c : l.cells) text += c;
        // The text is kept for the next row, and blanks are cut only when the whole line is
        // together, so spaces at a wrap survive.
        if (l.wrapped) return;
        size_t end = text.find_last_not_of(' ');
        out.push_back(end == std::string::npos ? "" : text.substr(0, end + 1));
        text.clear();
    };
    for (const line& l : scrollback_) take(l);
    for (const line& l : screen_) take(l);
    // The last row may still be marked as wrapped, with its text not yet handed over.
    if (!text.empty()) out.push_back(text);
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

std::string ScreenModel::dump() const {
    std::string s;
    for (const std::string& l : lines()) s += "|" + l + "\n";
    return s;
}
