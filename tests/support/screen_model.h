// Test helper: a small model of a terminal's screen, fed the bytes a run wrote.
//
// Enough of an xterm for the status line: printable UTF-8 (wide characters
// by wcwidth in C.UTF-8 take two cells, and one that does not fit wraps
// whole), CR, LF, BS, autowrap at the last column with the wrap pending,
// scrolling into a scrollback, CSI A/B/C/D, K and J (mode 0), CSI s/u (the
// saved position is a screen row: it does not follow a scroll, as on a
// real terminal), ESC 7/8; OSC (titles) and other CSIs are taken and dropped.
// A resize keeps the rows and cuts them, as xterm does.
#pragma once
#include <string>
#include <vector>

struct ScreenModel {
    ScreenModel(int cols, int rows);
    void feed(const std::string& bytes);
    void resize(int cols, int rows);
    // Every line, the scrollback's then the screen's, rows joined where a
    // text wrapped on into the next, trailing blanks cut; blank lines at the
    // end left out.
    std::vector<std::string> lines() const;
    std::string dump() const; // lines() one a line, for messages
    int cursor_row() const { return row_; }
    int cursor_col() const { return col_; }

private:
    struct line {
        std::vector<std::string> cells; // one UTF-8 character a cell; "" after a wide one
        bool wrapped = false;           // the text goes on into the next row
    };
    void put(const std::string& ch, int width);
    void line_feed();
    void csi(const std::string& params, char final);
    void clear_from(line& l, int col);
    int cols_, rows_;
    int row_ = 0, col_ = 0;
    bool pending_ = false;
    int saved_row_ = 0, saved_col_ = 0;
    std::vector<line> screen_;
    std::vector<line> scrollback_;
    std::string esc_;
    std::string utf8_;
    size_t utf8_left_ = 0;
};
