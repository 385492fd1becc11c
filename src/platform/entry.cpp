// The host's entry into the program: the standard descriptors and the ways
// out first, the host's own commands (--help, --version, --list-devices) as
// the first argument next, then settings from the environment (a bad value
// stops the run before anything is played), then the program with its
// arguments in code page 932, then every output finished.
#include "platform/entry.h"
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>
#include "host/arg_lists.h"
#include "host/audio_sink.h"
#include "host/commands.h"
#include "host/renderer.h"
#include "host/notice.h"
#include "host/program_events.h"
#include "host/run_exit.h"
#include "host/title.h"
#include "host/trace_file.h"
#include "machine/machine.h"
#include "platform/args.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/signals.h"

// A descriptor 0, 1 or 2 that the process was started without would be taken
// by the first file opened: a sound file or the trace would then receive the
// console's text. Each is opened on /dev/null first.
static bool open_standard_descriptors() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got != fd) return false;
    }
    return true;
}

// The console takes CP932 as it is: the title then uses no UTF-8 of its own.
static bool console_cp932() { return console_encoding() == CONSOLE_CP932; }

static void finish_console(bool) { dos_flush(); }

static void finish_trace(bool) { trace_file_close(); }

static void finish_sound(bool at_once) {
    if (at_once) renderer_end_now();
    else renderer_finish();
    // A host line (no sound device, an output not made) that waited for the
    // status line.
    notice_flush();
}

int platform_main(int argc, char** argv, int (*program)(int, char**), const int16_t* repeat) {
    // Nowhere to say anything: as an output failure.
    if (!open_standard_descriptors()) return 3;
    exit_install_signals();
    dos_signal_init();
    // The console's text first, then the sound (the device plays its queue
    // out), then the trace, which records to the end.
    exit_add_output({nullptr, finish_console, nullptr});
    exit_add_output({sink_file_is_open, finish_sound, sink_die_now});
    exit_add_output({trace_file_is_open, finish_trace, nullptr});
    // The terminal's title last: it stands until the run is over.
    exit_add_output({title_is_shown, title_put_back, title_die_now});

    trace_set_failure_hook(output_error);
    // Exactly these spellings, and only first: any other argument, "--HELP"
    // or a later "--help" included, is the program's to take or refuse.
    if (argc > 1) {
        int status = host_command(argv[1]);
        if (status >= 0) return exit_finish(status);
    }
    // Folders and playlists become the files they hold; 'host_args' stays
    // beside 'args' for the messages that quote an argument as typed.
    std::vector<std::string> notes;
    std::vector<renderer_input> lists;
    std::vector<std::string> host_args = expand_arg_lists(std::vector<std::string>(argv, argv + argc), &notes, &lists);
    std::vector<std::string> args;
    std::vector<char*> host_argv;
    for (size_t i = 0; i < host_args.size(); i++) {
        args.push_back(i == 0 ? host_args[0] : host_arg_to_dos(host_args[i].c_str()));
        if (i > 0) {
            std::string note = option_path_note(host_args[i].c_str());
            if (!note.empty()) notes.push_back(note);
        }
        host_argv.push_back(host_args[i].data());
    }
    host_argv.push_back(nullptr);
    if (int status = environment_apply(environment_read(), &args, host_argv.data(), &lists)) return exit_finish(status);
    for (const std::string& note : notes) std::fprintf(stderr, "lurvik: %s\n", note.c_str());
    // Folders and playlists that gave no file: the notes said why, and the
    // program's usage text would not.
    if (argc > 1 && host_args.size() == 1) return exit_finish(0);
    program_side side;
    side.repeat = repeat;
    side.sigint_count = dos_signal_count;
    side.console_cp932 = console_cp932;
    side.console_text = console_convert;
    program_started(side);
    // The host's tick is the machine's pump.
    machine_set_pump(program_tick, RENDER_PERIOD);

    std::vector<char*> dos_argv;
    for (auto& a : args) dos_argv.push_back(a.data());
    dos_argv.push_back(nullptr);

    int status = program(int(args.size()), dos_argv.data());
    return exit_finish(status);
}
