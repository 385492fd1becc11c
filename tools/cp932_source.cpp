// cp932_source IN OUT: a copy of the C++ source IN whose ordinary narrow
// string and character literals hold code page 932 bytes instead of UTF-8.
//
// The program's texts are the PC-98's, in code page 932. g++ can compile UTF-8
// literals to it (-fexec-charset=CP932, through iconv), clang cannot, so both
// compile this copy instead: every non-ASCII character inside such a literal
// becomes octal escapes of its CP932 bytes, converted by the same glibc iconv
// converter g++ uses. An octal escape is at most three digits and each is
// written with all three, so a digit that follows is never taken into it, and
// a CP932 second byte 0x5C is "\134", never a backslash in the source.
//
// Everything else is copied as it is: comments, identifiers, and the literals
// that -fexec-charset leaves alone too (u8, u, U and L prefixes). Raw strings
// cannot hold escapes; a non-ASCII character in one is refused, as is one in
// an ordinary literal that is joined to a prefixed one (it would take the
// prefix's encoding), text that is not UTF-8, and a character that CP932 does
// not have (g++ refuses those too). The copy begins with #line 1 "IN", so
// diagnostics and __FILE__ name the original.
//
// The copy is written to OUT.tmp and renamed over OUT, so a failed run leaves
// no half-written source behind. Status 0, or 1 after one line on stderr.
//
// cp932_source --check FILE...: the headers, which are not copied, must hold
// no literal that would need converting.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <string>

namespace {

struct failure {
    std::string message;
};

class converter {
public:
    converter() : cd(iconv_open("CP932", "UTF-8")) {
        if (cd == iconv_t(-1)) throw failure{std::string("iconv_open CP932: ") + std::strerror(errno)};
    }
    ~converter() { iconv_close(cd); }
    converter(const converter&) = delete;
    converter& operator=(const converter&) = delete;

    // The CP932 bytes of one UTF-8 character; false when CP932 lacks it.
    bool convert(const std::string& utf8, std::string* out) {
        char buffer[16];
        char* in = const_cast<char*>(utf8.data());
        size_t in_left = utf8.size();
        char* o = buffer;
        size_t out_left = sizeof buffer;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &in, &in_left, &o, &out_left) == size_t(-1) || in_left != 0) return false;
        out->assign(buffer, o);
        return true;
    }

private:
    iconv_t cd;
};

bool ident_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The length of a UTF-8 sequence starting at text[at], checked (no overlong
// forms, no surrogates, at most U+10FFFF); 0 when it is not valid.
size_t utf8_length(const std::string& text, size_t at) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    size_t n;
    unsigned min;
    unsigned cp;
    if (c >= 0xC2 && c <= 0xDF) { n = 2; min = 0x80; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 3; min = 0x800; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 4; min = 0x10000; cp = c & 0x07; }
    else return 0;
    if (at + n > text.size()) return 0;
    for (size_t k = 1; k < n; k++) {
        unsigned char t = static_cast<unsigned char>(text[at + k]);
        if ((t & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (t & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

class rewriter {
public:
    rewriter(const std::string& file_name, const std::string& source) : name(file_name), text(source) {}

    int converted_line = 0; // the first line with a converted character, 0 = none

    std::string run() {
        out = "#line 1 \"" + escaped_name() + "\"\n";
        while (at < text.size()) {
            char c = text[at];
            if (c == '/' && peek(1) == '/') line_comment();
            else if (c == '/' && peek(1) == '*') block_comment();
            else if (c == '"' || c == '\'') quote(c);
            else if (static_cast<unsigned char>(c) >= 0x80) non_ascii_in_code();
            else if (ident_char(c)) word();
            else {
                // Literals with only whitespace and comments between them are
                // joined into one; any other token ends the run.
                if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') in_run = false;
                copy(1);
            }
        }
        return out;
    }

private:
    const std::string name;  // a copy: callers pass char* arguments
    const std::string& text;
    std::string out;
    size_t at = 0;
    int line = 1;
    bool in_run = false;        // the last token was a literal
    bool run_prefixed = false;  // the run of joined literals holds a prefixed one
    bool run_converted = false; // ... and one with converted characters
    converter cp932;

    char peek(size_t k) const { return at + k < text.size() ? text[at + k] : '\0'; }

    void copy(size_t n) {
        for (size_t k = 0; k < n && at < text.size(); k++, at++) {
            if (text[at] == '\n') line++;
            out += text[at];
        }
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw failure{name + ":" + std::to_string(line) + ": " + what};
    }

    std::string escaped_name() const {
        std::string s;
        for (char c : name) {
            if (c == '\\' || c == '"') s += '\\';
            if (c == '\n') fail("a newline in the file name");
            s += c;
        }
        return s;
    }

    void line_comment() {
        // A backslash at the end of the line continues the comment.
        while (at < text.size() && text[at] != '\n') {
            if (text[at] == '\\' && (peek(1) == '\n' || (peek(1) == '\r' && peek(2) == '\n'))) copy(peek(1) == '\r' ? 3 : 2);
            else copy(1);
        }
    }

    void block_comment() {
        copy(2);
        while (at < text.size() && !(text[at] == '*' && peek(1) == '/')) copy(1);
        if (at >= text.size()) fail("unterminated comment");
        copy(2);
    }

    // A word: a literal's prefix when a quote follows it at once (the run of
    // joined literals goes on), else a token that ends the run.
    void word() {
        size_t end = at;
        while (end < text.size() && ident_char(text[end])) end++;
        std::string w = text.substr(at, end - at);
        bool quote_next = end < text.size() && (text[end] == '"' || text[end] == '\'');
        if (!(quote_next && (w == "u8" || w == "u" || w == "U" || w == "L" || w == "R" || w == "u8R" ||
                             w == "uR" || w == "UR" || w == "LR")))
            in_run = false;
        copy(end - at);
    }

    void non_ascii_in_code() {
        size_t n = utf8_length(text, at);
        if (n == 0) fail("not UTF-8");
        in_run = false;
        copy(n); // an identifier or a stray character: the compiler judges it
    }

    // The run of identifier characters just before 'at': a literal's prefix,
    // a keyword (return"x"), or a number with digit separators.
    std::string word_before() const {
        size_t e = at, b = at;
        while (b > 0 && ident_char(text[b - 1])) b--;
        return text.substr(b, e - b);
    }

    void quote(char q) {
        std::string word = word_before();
        if (q == '"' && (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR")) {
            raw_string(word != "R");
            return;
        }
        if (q == '\'' && !word.empty() && word[0] >= '0' && word[0] <= '9') {
            in_run = false;
            copy(1); // a digit separator: 1'000'000
            return;
        }
        literal(q, word == "u8" || word == "u" || word == "U" || word == "L");
    }

    void literal(char q, bool prefixed) {
        int start_line = line;
        bool converted = false;
        copy(1);
        for (;;) {
            if (at >= text.size() || text[at] == '\n') {
                line = start_line;
                fail("unterminated literal");
            }
            char c = text[at];
            if (c == q) { copy(1); break; }
            if (c == '\\') {
                if (at + 1 >= text.size()) fail("unterminated literal");
                if (static_cast<unsigned char>(text[at + 1]) >= 0x80) fail("a backslash before a non-ASCII character");
                copy(2);
                continue;
            }
            if (static_cast<unsigned char>(c) < 0x80) { copy(1); continue; }
            size_t n = utf8_length(text, at);
            if (n == 0) fail("not UTF-8");
            if (prefixed) { copy(n); continue; }
            std::string bytes;
            if (!cp932.convert(text.substr(at, n), &bytes))
                fail(std::string(text, at, n) + " has no code page 932 form");
            for (unsigned char b : bytes) {
                char esc[5];
                std::snprintf(esc, sizeof esc, "\\%03o", b);
                out += esc;
            }
            at += n;
            converted = true;
            if (converted_line == 0) converted_line = line;
        }
        joined(prefixed, converted);
    }

    // A run of joined literals takes a prefix from any of them: a converted
    // character in it would then no longer be what g++ makes of it.
    void joined(bool prefixed, bool converted) {
        if (!in_run) run_prefixed = run_converted = false;
        in_run = true;
        run_prefixed |= prefixed;
        run_converted |= converted;
        if (run_prefixed && run_converted) fail("a converted literal joined to a prefixed one");
    }

    void raw_string(bool prefixed) {
        int start_line = line;
        copy(1);
        size_t open = text.find('(', at);
        if (open == std::string::npos || open - at > 16) fail("a raw string without its delimiter");
        std::string end(1, ')');
        end.append(text, at, open - at).push_back('"');
        size_t close = text.find(end, open);
        if (close == std::string::npos) fail("unterminated raw string");
        for (size_t k = at; k < close; k++)
            if (static_cast<unsigned char>(text[k]) >= 0x80 && !prefixed) {
                line = start_line;
                for (size_t j = at; j < k; j++) line += text[j] == '\n';
                fail("a non-ASCII character in a raw string, which cannot hold escapes");
            }
        copy(close + end.size() - at);
        joined(prefixed, false);
    }
};

std::string read_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw failure{path + ": " + std::strerror(errno)};
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    bool bad = std::ferror(f);
    int err = errno;
    std::fclose(f);
    if (bad) throw failure{path + ": " + std::strerror(err)};
    return text;
}

void write_file(const std::string& path, const std::string& text) {
    std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) throw failure{tmp + ": " + std::strerror(errno)};
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    int err = ok ? 0 : errno;
    if (std::fclose(f) != 0 && ok) { ok = false; err = errno; }
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) { ok = false; err = errno; }
    if (!ok) {
        std::remove(tmp.c_str());
        throw failure{path + ": " + std::strerror(err)};
    }
}

} // namespace

int main(int argc, char** argv) {
    bool check = argc >= 2 && std::strcmp(argv[1], "--check") == 0;
    if (!check && argc != 3) {
        std::fprintf(stderr, "usage: cp932_source IN OUT | cp932_source --check FILE...\n");
        return 1;
    }
    try {
        if (check) {
            for (int i = 2; i < argc; i++) {
                std::string text = read_file(argv[i]);
                rewriter r(argv[i], text);
                r.run();
                if (r.converted_line)
                    throw failure{std::string(argv[i]) + ":" + std::to_string(r.converted_line) +
                                  ": a header's literal would need code page 932 bytes; keep such texts in a .cpp"};
            }
            return 0;
        }
        std::string text = read_file(argv[1]);
        write_file(argv[2], rewriter(argv[1], text).run());
    } catch (const failure& f) {
        std::fprintf(stderr, "cp932_source: %s\n", f.message.c_str());
        return 1;
    }
    return 0;
}
