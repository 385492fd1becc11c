// Arguments into code page 932, and the DOS layer's settings.
#include "platform/args.h"
#include <strings.h>
#include <cstdio>
#include <cstring>
#include "host/arg_lists.h"
#include "host/encoding.h"
#include "host/hostfs.h"
#include "machine/text_items.h"
#include "platform/console.h"

namespace {

struct console_word {
    const char* word;
    int encoding;
};
const console_word CONSOLE_WORDS[] = {
    {"utf8", CONSOLE_UTF8}, {"utf-8", CONSOLE_UTF8}, {"cp932", CONSOLE_CP932},
    {"sjis", CONSOLE_CP932}, {"shift_jis", CONSOLE_CP932},
};

int init_console(const char* value) {
    if (!value || !*value) {
        console_set_encoding(console_encoding_from_locale());
        return 0;
    }
    for (const console_word& w : CONSOLE_WORDS) {
        if (strcasecmp(value, w.word) == 0) {
            console_set_encoding(w.encoding);
            return 0;
        }
    }
    fprintf(stderr, "lurvik: LURVIK_CONSOLE=\"%s\" does not parse: give utf8 or cp932\n", host_text_shown(value).c_str());
    return 2;
}

} // namespace

bool parse_drives(const char* value, std::vector<drive_mapping>* out, std::string* error) {
    out->clear();
    if (!value || !*value) return true;
    bool seen[26] = {};
    for (std::string_view view : split_items(value, ';')) {
        std::string item(view);
        if (item.empty()) {
            *error = "LURVIK_DRIVES: empty item (two semicolons, or a semicolon at an end)";
            out->clear();
            return false;
        }
        char letter = item[0];
        bool ok = item.size() >= 3 && item[1] == '=' &&
                  ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'));
        int index = ok ? (letter | 0x20) - 'a' : 0;
        if (!ok || seen[index]) {
            *error = "LURVIK_DRIVES does not parse at \"" + host_text_shown(item) +
                     "\": give LETTER=FOLDER items separated by \";\", each letter once "
                     "(A=/mnt/floppy;C=/srv/dos)";
            out->clear();
            return false;
        }
        seen[index] = true;
        out->push_back({char(letter & ~0x20), item.substr(2)});
    }
    return true;
}

int dos_layer_init(const char* console, const char* drive_list) {
    console_init();
    if (int status = init_console(console)) return status;
    host_clear_drives(); // a bad value maps nothing
    std::vector<drive_mapping> drives;
    std::string error;
    if (!parse_drives(drive_list, &drives, &error)) {
        fprintf(stderr, "lurvik: %s\n", error.c_str());
        return 2;
    }
    // A drive must stand for a folder: a mistyped one would otherwise find
    // nothing without a word.
    for (const drive_mapping& d : drives) {
        int kind = host_kind(d.folder);
        if (kind != HOST_DIR) {
            fprintf(stderr, "lurvik: LURVIK_DRIVES: the folder \"%s\" of drive %c: %s\n",
                    host_text_shown(d.folder).c_str(), d.letter, kind == HOST_MISSING ? "does not exist" : "is not a folder");
            return 2;
        }
    }
    for (const drive_mapping& d : drives) host_set_drive(d.letter, d.folder);
    return 0;
}

// A host absolute path (host/arg_lists.h: arg_is_host_path) is handed over
// in DOS form; a lone "/dev", "/root" or "/srv" stays an option (/d, /r, /s
// with a tail): a folder alone names no file to play.
std::string host_arg_to_dos(const char* arg) {
    // An option as the program reads it reaches it as typed; a name keeps
    // its control characters escaped.
    if ((arg[0] == '/' || arg[0] == '-') && !arg_is_host_path(arg)) return host_option_to_cp932(arg);
    std::string dos = host_to_cp932(arg);
    if (arg[0] != '/') return dos;
    for (char& c : dos) {
        if (c == '/') c = '\\'; // never a second byte of CP932, nor part of an escape
    }
    return dos;
}

namespace {

// The program's options, tried as prefixes in its own order (src/app), with
// what each does: a host path that the program takes as an option is named
// by the option it became.
struct option_note {
    const char* word;
    const char* what;
};
const option_note OPTION_NOTES[] = {
    {"s", "/s (play at a rate)"},  {"v", "/v (volume)"},           {"pcm", "/pcm"},
    {"beep", "/beep"},             {"psg", "/psg"},                {"p", "/p (pulse-width beeper)"},
    {"d", "/d (one-bit beeper)"},  {"z", "/z (one-bit beeper)"},   {"i-", "/i- (play)"},
    {"i+", "/i+ (chunk report)"},  {"i", "/i (chunk report)"},     {"r-", "/r- (no repeat)"},
    {"r+", "/r+ (repeat)"},        {"r", "/r (repeat)"},           {"h", "/h (usage text)"},
    {"?", "/? (usage text)"},
};

} // namespace

std::string option_path_note(const char* arg) {
    if (arg[0] != '/' || arg_is_host_path(arg)) return "";
    const char* slash = strchr(arg + 1, '/');
    if (!slash && !is_sound_file_name(arg) && !is_playlist_name(arg)) return "";
    const char* what = nullptr;
    for (const option_note& o : OPTION_NOTES) {
        if (strncasecmp(arg + 1, o.word, strlen(o.word)) == 0) {
            what = o.what;
            break;
        }
    }
    std::string line = "\"" + host_text_shown(arg) + "\" is taken as ";
    line += what ? std::string("the option ") + what : std::string("an option, which the program refuses");
    if (slash && slash > arg + 1) {
        std::string first(arg, size_t(slash - arg));
        bool missing = host_kind(first) == HOST_MISSING;
        line += " (" + std::string(missing ? "no host folder " : "") + host_text_shown(first) +
                (missing ? " exists)" : " is not a host folder)");
    } else {
        line += " (a host path is taken as a file only below a folder at the host's root)";
    }
    return line;
}
