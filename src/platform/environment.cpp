// The run's settings from the environment, read and checked in one place.
#include "platform/environment.h"
#include <strings.h>
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include "host/outputs.h"
#include "host/renderer.h"
#include "host/trace_file.h"
#include "machine/config.h"
#include "machine/machine.h"
#include "platform/args.h"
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

// The trace file is an output: the run never reads it as an input, and a
// sound file may not be made over it.
static void register_trace(const char* path) {
    int fd = trace_file_descriptor();
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0) outputs_add(st.st_dev, st.st_ino, path);
}

// "on" (the default) or "off", in any case.
static int init_decode(const char* value) {
    bool on = true;
    if (value && *value) {
        if (strcasecmp(value, "off") == 0) {
            on = false;
        } else if (strcasecmp(value, "on") != 0) {
            std::fprintf(stderr, "lurvik: LURVIK_DECODE=\"%s\" does not parse: give on or off\n", value);
            return 2;
        }
    }
    dos_set_decoding(on);
    return 0;
}

int environment_apply(const lurvik_environment& env) {
    if (int status = dos_layer_init(env.console, env.drives)) return status;
    if (int status = init_decode(env.decode)) return status;
    // How the machine is heard is the sound stage's; an item of the
    // machine's that does not parse is named first, as it would be alone.
    sound_settings sound;
    std::string sound_error;
    if (!parse_sound_items(env.machine, &sound, &sound_error)) {
        machine_config probe;
        std::string machine_error;
        const std::string& error =
            parse_machine_items(env.machine, &probe, &machine_error, sound_is_item) ? sound_error : machine_error;
        std::fprintf(stderr, "lurvik: %s\n", error.c_str());
        return 2;
    }
    if (int status = machine_init(env.machine, env.keys, sound_is_item)) return status;
    renderer_set_sound(sound);
    trace_file_close();
    if (env.trace && *env.trace) {
        if (!trace_file_open(env.trace)) {
            std::fprintf(stderr, "lurvik: LURVIK_TRACE: cannot create \"%s\"\n", env.trace);
            return 2;
        }
        register_trace(env.trace);
    }
    return renderer_init(env.out);
}
