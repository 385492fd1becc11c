// The run's settings from the environment, read and checked in one place.
#include "platform/environment.h"
#include <strings.h>
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "host/encoding.h"
#include "host/info_mode.h"
#include "host/outputs.h"
#include "host/renderer.h"
#include "host/trace_file.h"
#include "machine/config.h"
#include "machine/machine.h"
#include "platform/args.h"
#include "platform/dosdir.h"
#include "platform/dosfile.h"
#include "sound/settings.h"

lurvik_environment environment_read() {
    lurvik_environment env;
    env.machine = std::getenv("LURVIK_MACHINE");
    env.keys = std::getenv("LURVIK_KEYS");
    env.trace = std::getenv("LURVIK_TRACE");
    env.out = std::getenv("LURVIK_OUT");
    env.console = std::getenv("LURVIK_CONSOLE");
    env.drives = std::getenv("LURVIK_DRIVES");
    env.decode = std::getenv("LURVIK_DECODE");
    return env;
}

static std::string shown_item(const std::string& item) { return host_text_shown(item); }

// The trace file is an output: the run never reads it as an input, and a
// sound file may not be made over it.
static void register_trace(const char* path) {
    int fd = trace_file_descriptor();
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0) outputs_add(st.st_dev, st.st_ino, path);
}

// The files that the program's arguments name, found as the program finds
// them (src/app: an argument beginning with '/' or '-' is an option; an
// empty extension is .wav; DOS wildcards; the drives of LURVIK_DRIVES),
// before it starts: no output may be one of them.
static std::vector<renderer_input> resolve_inputs(const std::vector<std::string>& dos_args, char* const* argv) {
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

// "on" (the default) or "off", in any case.
static int init_decode(const char* value) {
    bool on = true;
    if (value && *value) {
        if (strcasecmp(value, "off") == 0) {
            on = false;
        } else if (strcasecmp(value, "on") != 0) {
            std::fprintf(stderr, "lurvik: LURVIK_DECODE=\"%s\" does not parse: give on or off\n",
                         host_text_shown(value).c_str());
            return 2;
        }
    }
    dos_set_decoding(on);
    return 0;
}

// A trace named over one of the run's inputs would destroy it.
static int check_trace(const char* path, const std::vector<renderer_input>& inputs) {
    struct stat st;
    if (stat(path, &st) != 0) return 0;
    for (const renderer_input& in : inputs) {
        if (in.dev == st.st_dev && in.ino == st.st_ino) {
            std::fprintf(stderr, "lurvik: LURVIK_TRACE=%s: it is an input of this run (the argument \"%s\"); name another file\n",
                         host_text_shown(path).c_str(), host_text_shown(in.argument).c_str());
            return 2;
        }
    }
    return 0;
}

int environment_apply(const lurvik_environment& env, const std::vector<std::string>* dos_args, char* const* argv,
                      const std::vector<renderer_input>* more_inputs) {
    if (int status = dos_layer_init(env.console, env.drives)) return status;
    if (int status = init_decode(env.decode)) return status;
    dos_set_info_mode(dos_args && reads_in_info_mode(*dos_args));
    // How the machine is heard is the sound stage's; an item of the
    // machine's that does not parse is named first, as it would be alone.
    // Every item is checked here, so that each message shows the item as
    // host_text_shown does, and the machine starts from what was parsed.
    sound_settings sound;
    machine_config probe;
    std::vector<script_item> keys;
    std::string sound_error, machine_error, keys_error;
    bool sound_ok = parse_sound_items(env.machine, &sound, &sound_error, shown_item);
    bool machine_ok = parse_machine_items(env.machine, &probe, &machine_error, sound_is_item, shown_item);
    if (!sound_ok || !machine_ok) {
        std::fprintf(stderr, "lurvik: %s\n", (machine_ok ? sound_error : machine_error).c_str());
        return 2;
    }
    if (!parse_keys(env.keys, &keys, &keys_error, shown_item)) {
        std::fprintf(stderr, "lurvik: %s\n", keys_error.c_str());
        return 2;
    }
    machine_start(probe, keys);
    renderer_set_sound(sound);
    std::vector<renderer_input> inputs;
    if (dos_args) inputs = resolve_inputs(*dos_args, argv);
    if (more_inputs) inputs.insert(inputs.end(), more_inputs->begin(), more_inputs->end());
    trace_file_close();
    if (env.trace && *env.trace) {
        if (int status = check_trace(env.trace, inputs)) return status;
        if (!trace_file_open(env.trace)) {
            std::fprintf(stderr, "lurvik: LURVIK_TRACE: cannot create \"%s\"\n", host_text_shown(env.trace).c_str());
            return 2;
        }
        register_trace(env.trace);
    }
    if (int status = renderer_init(env.out)) return status;
    return renderer_check_inputs(inputs);
}
