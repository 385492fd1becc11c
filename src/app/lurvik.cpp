// The command line: options in a fixed order, file arguments with wildcards, the loop over files.
#include "app/lurvik.h"
#include <cstring>
#include "app/detect.h"
#include "keys/keys.h"
#include "pcm86/pcm86_player.h"
#include "platform/console.h"
#include "platform/dosdir.h"
#include "platform/ports.h"
#include "platform/signals.h"
#include "settings/settings.h"
#include "softplay/player.h"
#include "wave/info.h"

int16_t use_pcm86 = 0;

enum {
    PCM86_ID_PORT = 0xA460,
    EXIT_OK = 0,
    EXIT_USAGE = 1,
    GO_ON = -1, // an option that changed a setting: the loop goes on
};

static const int64_t READ_LIMIT = 1000000000000LL; // where read_long stops counting

static const char* const usage_lines[] = {
    "lurvik  Ver 1.50 : WAVE形式ファイルの再生を行ないます",
    "                                Programmed by M.Tervin",
    "Usage:",
    "     lurvik [Options] wavefilename [wavefilename...]",
    "Options:",
    "      /p:   PWM法で再生します[BEEP演奏時default]",
    "    /pcm:   PCMボードを使って演奏します[PCM音源ボード装着時default]",
    "   /beep:   BEEP音で演奏します[音源ボード未装着時default]",
    "    /psg:   PSG音源で演奏します[FM音源ボード装着時default]",
    "     /sx:   再生周波数(Hz)を強制的にxにします[40 ≦ x ≦ 65535](PCM音源時は不可)",
    "      /r:   リピート再生します",
    "      /i:   ファイルの詳細表示をします",
    "",
    "※　演奏中、STOPキーを押すと終了します ",
    "            Sキーを押すとスキップします",
};

static int print_usage() {
    for (const char* line : usage_lines) dos_puts(line);
    return EXIT_USAGE;
}

// ---- options ----

enum option_code {
    OPT_RATE, OPT_VOLUME, OPT_PCM, OPT_BEEP, OPT_PSG, OPT_PWM, OPT_DELTA, OPT_ZERO,
    OPT_INFO_OFF, OPT_INFO_ON, OPT_REPEAT_OFF, OPT_REPEAT_ON, OPT_HELP,
};

struct option_word {
    const char* word;
    option_code code;
};

// Tested in this order, each as a prefix of the option text: the first that
// matches decides, so "pcm" and "psg" come before "p", "i-" before "i".
static const option_word option_words[] = {
    {"s", OPT_RATE},         {"v", OPT_VOLUME},      {"pcm", OPT_PCM},
    {"beep", OPT_BEEP},      {"psg", OPT_PSG},       {"p", OPT_PWM},
    {"d", OPT_DELTA},        {"z", OPT_ZERO},        {"i-", OPT_INFO_OFF},
    {"i+", OPT_INFO_ON},     {"i", OPT_INFO_ON},     {"r-", OPT_REPEAT_OFF},
    {"r+", OPT_REPEAT_ON},   {"r", OPT_REPEAT_ON},   {"h", OPT_HELP},
    {"?", OPT_HELP},
};

// Byte-wise: also the second byte of a double-byte character.
static void ascii_strlwr(char* text) {
    for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; p++)
        if (*p >= 'A' && *p <= 'Z') *p = uint8_t(*p + 0x20);
}

static int is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int read_long(const char* text, int64_t* value) {
    while (is_space(*text)) text++;
    int negative = *text == '-';
    if (*text == '-' || *text == '+') text++;
    if (*text < '0' || *text > '9') return 0;
    int64_t n = 0;
    for (; *text >= '0' && *text <= '9'; text++)
        if (n < READ_LIMIT) n = n * 10 + (*text - '0');
    *value = negative ? -n : n;
    return 1;
}

// The number after "s" or "v": both failures (no number, out of range) give
// the option's one message.
static int number_option(const char* text, int64_t low, int64_t high, const char* message,
                         uint16_t* out) {
    int64_t n = 0;
    if (!read_long(text, &n) || n < low || n > high) {
        dos_eprintf("%s", message);
        return EXIT_USAGE;
    }
    *out = uint16_t(n);
    return GO_ON;
}

static int apply_option(option_code code, const char* rest) {
    uint16_t n = 0;
    int r = GO_ON;
    switch (code) {
    case OPT_RATE:
        r = number_option(rest, 40, 65535, "Option[-s]の引数が不正です\n", &n);
        if (r == GO_ON) forced_rate = n;
        return r;
    case OPT_VOLUME:
        r = number_option(rest, 0, 255, "Option[-v]の引数が不正です\n", &n);
        if (r == GO_ON) volume_factor = int16_t(n);
        return r;
    case OPT_PCM:
        // Only a check that the board is still the device; it never selects it.
        if (!use_pcm86) {
            dos_printf("PCMボードが搭載されていません\n");
            return EXIT_USAGE;
        }
        return GO_ON;
    case OPT_BEEP:
        use_pcm86 = 0;
        output_method = METHOD_PWM;
        return GO_ON;
    case OPT_PSG:
        if (fm_base_port == 0) {
            dos_printf("FM音源ボードが搭載されていません\n");
            return EXIT_USAGE;
        }
        output_method = METHOD_PSG;
        use_pcm86 = 0;
        return GO_ON;
    case OPT_PWM: output_method = METHOD_PWM; return GO_ON;
    case OPT_DELTA: output_method = METHOD_DELTA; return GO_ON;
    case OPT_ZERO: output_method = METHOD_ZERO; return GO_ON;
    case OPT_INFO_OFF: info_mode = 0; return GO_ON;
    case OPT_INFO_ON: info_mode = 1; return GO_ON;
    case OPT_REPEAT_OFF: repeat_mode = 0; return GO_ON;
    case OPT_REPEAT_ON: repeat_mode = 1; return GO_ON;
    case OPT_HELP: return print_usage();
    }
    return GO_ON;
}

// GO_ON, or the exit status that ends the run.
static int do_option(char* arg) {
    ascii_strlwr(arg);
    const char* text = arg + 1;
    for (const option_word& w : option_words) {
        size_t n = std::strlen(w.word);
        if (std::strncmp(text, w.word, n) == 0) return apply_option(w.code, text + n);
    }
    dos_eprintf("Incorrect option -[%s]", arg);
    return EXIT_USAGE;
}

// ---- file arguments ----

void sjis_strlwr(char* path) {
    for (unsigned char* p = reinterpret_cast<unsigned char*>(path); *p; p++) {
        if (*p >= 'A' && *p <= 'Z') {
            *p = uint8_t(*p + 0x20);
        } else if ((*p >= 0x81 && *p <= 0x9F) || (*p >= 0xE0 && *p <= 0xFC)) {
            unsigned char lead = *p++;
            if (*p == 0) break;
            if (lead == 0x82 && *p >= 0x60 && *p <= 0x79) *p = uint8_t(*p + 0x21);
        }
    }
}

static file_routine chosen_routine() {
    if (info_mode) return show_wave_info;
    if (use_pcm86) return play_pcm86;
    return play_software;
}

// The path buffers have the host's limits; a path that would not fit them is
// refused by name and the run goes on with the next argument or match.
static char arg_path[DOS_MAXPATH];
static char search_path[DOS_MAXPATH];
static char full_path[DOS_MAXPATH];
static char drive_part[DOS_MAXDRIVE];
static char dir_part[DOS_MAXDIR];
static char name_part[DOS_MAXFILE];
static char ext_part[DOS_MAXEXT];

static void path_too_long(const char* path) {
    dos_eprintf(" [%s] - path too long\n", path);
}

static const char DEFAULT_EXT[] = ".wav";

// drive + dir + name + ext, with the "\" and the default extension that the
// merge may add; false when that cannot fit a path buffer.
static int rebuild_fits() {
    size_t n = std::strlen(drive_part) + std::strlen(dir_part) + 1 + std::strlen(name_part) +
               std::strlen(ext_part) + sizeof DEFAULT_EXT;
    return n <= DOS_MAXPATH;
}

// The splitter cuts a part that is longer than its buffer; looking up the cut
// name would find another file, so such an argument is refused instead.
static int split_kept_everything(const char* arg) {
    while (*arg == ' ') arg++;
    size_t kept = std::strlen(drive_part) + std::strlen(dir_part) + std::strlen(name_part) +
                  std::strlen(ext_part);
    return kept == std::strlen(arg);
}

static void do_file_argument(const char* arg) {
    if (std::strlen(arg) >= DOS_MAXPATH) {
        path_too_long(arg);
        return;
    }
    std::strcpy(arg_path, arg);
    dos_fnsplit(arg_path, drive_part, dir_part, name_part, ext_part);
    if (!split_kept_everything(arg) || !rebuild_fits()) {
        path_too_long(arg);
        return;
    }
    // An empty extension becomes ".wav"; a lone "." counts as present.
    dos_fnmerge(search_path, drive_part, dir_part, name_part,
                ext_part[0] ? ext_part : DEFAULT_EXT);

    dos_ffblk ff;
    if (dos_findfirst(search_path, &ff, 0) != 0) {
        dos_eprintf(" [%s] - not found\n", search_path);
        return;
    }
    dos_fnsplit(search_path, drive_part, dir_part, name_part, ext_part);
    size_t head = std::strlen(drive_part) + std::strlen(dir_part);
    for (int found = 0; found == 0 && !stop_requested; found = dos_findnext(&ff)) {
        if (head + std::strlen(ff.ff_name) >= DOS_MAXPATH) {
            dos_eprintf(" [%s%s%s] - path too long\n", drive_part, dir_part, ff.ff_name);
            continue;
        }
        std::strcpy(full_path, drive_part);
        std::strcat(full_path, dir_part);
        std::strcat(full_path, ff.ff_name);
        skip_requested = 0;
        sjis_strlwr(full_path);
        chosen_routine()(full_path);
    }
}

// ---- start-up and the loop ----

static void detect_boards() {
    if (pcm86_present()) {
        outp(PCM86_ID_PORT, 1);
        use_pcm86 = 1;
    }
    fm_base_port = fm_find();
    if (fm_base_port != 0) output_method = METHOD_PSG;
}

int lurvik_main(int argc, char** argv) {
    settings_reset();
    use_pcm86 = 0;
    if (argc <= 1) return print_usage();
    dos_signal_sigint(break_handler);
    detect_boards();
    for (int i = 1; i < argc; i++) {
        stop_requested = 0;
        skip_requested = 0;
        char* arg = argv[i];
        if (arg[0] == '/' || arg[0] == '-') {
            int status = do_option(arg);
            if (status != GO_ON) return status;
            continue;
        }
        do_file_argument(arg);
        if (stop_requested) return EXIT_OK;
    }
    return EXIT_OK;
}
