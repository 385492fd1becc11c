// The host's entry into the program: the standard descriptors and the ways
// out first, the host's own commands (--help, --version, --list-devices) as
// the first argument next, then settings from the environment (a bad value
// stops the run before anything is played), then the program with its
// arguments in code page 932, then every output finished.
#include "platform/entry.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>
#include "host/audio_sink.h"
#include "host/commands.h"
#include "host/renderer.h"
#include "host/notice.h"
#include "host/run_exit.h"
#include "host/title.h"
#include "host/trace_file.h"
#include "machine/machine.h"
#include "platform/args.h"
#include "platform/console.h"
#include "platform/dosdir.h"
#include "platform/environment.h"
#include "platform/host_keys.h"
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

// The files that the program's arguments name, found as the program finds
// them (src/app: an argument beginning with '/' or '-' is an option; an
// empty extension is .wav; DOS wildcards; the drives of LURVIK_DRIVES),
// before it starts: no output may be one of them.
static std::vector<renderer_input> resolve_inputs(const std::vector<std::string>& dos_args, char** argv) {
    std::vector<renderer_input> inputs;
    static char path[DOS_MAXPATH], drive[DOS_MAXDRIVE], dir[DOS_MAXDIR], name[DOS_MAXFILE], ext[DOS_MAXEXT];
    for (size_t i = 1; i < dos_args.size(); i++) {
        const std::string& arg = dos_args[i];
        if (arg.empty() || arg[0] == '/' || arg[0] == '-' || arg.size() >= DOS_MAXPATH) continue;
        std::strcpy(path, arg.c_str());
        dos_fnsplit(path, drive, dir, name, ext);
        if (std::strlen(drive) + std::strlen(dir) + 1 + std::strlen(name) + std::strlen(ext) + 5 > DOS_MAXPATH) continue;
        dos_fnmerge(path, drive, dir, name, ext[0] ? ext : ".wav");
        dos_ffblk ff;
        if (dos_findfirst(path, &ff, 0) != 0) continue;
        for (const dos_ffblk::match& m : ff.matches) {
            struct stat st;
            if (stat(m.host.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                inputs.push_back({st.st_dev, st.st_ino, m.host, argv[i]});
        }
    }
    return inputs;
}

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
    exit_add_output({sink_file_is_open, finish_sound, sink_file_die_now});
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
    if (int status = environment_apply(environment_read())) return exit_finish(status);
    host_keys_init(repeat);

    std::vector<std::string> args;
    for (int i = 0; i < argc; i++) args.push_back(i == 0 ? std::string(argv[0]) : host_arg_to_dos(argv[i]));
    std::vector<char*> dos_argv;
    for (auto& a : args) dos_argv.push_back(a.data());
    dos_argv.push_back(nullptr);
    if (int status = renderer_check_inputs(resolve_inputs(args, argv))) return exit_finish(status);

    int status = program(argc, dos_argv.data());
    return exit_finish(status);
}
