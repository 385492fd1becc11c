// The host's entry into the program: settings from the environment first (a
// bad value stops the run before anything is played), then the program with
// its arguments in code page 932, then the sound and the terminal finished.
#include "platform/entry.h"
#include <string>
#include <vector>
#include "machine/machine.h"
#include "machine/renderer.h"
#include "platform/args.h"
#include "platform/console.h"
#include "platform/host_keys.h"

int platform_main(int argc, char** argv, int (*program)(int, char**)) {
    if (int status = dos_layer_init_from_env()) return status;
    if (int status = machine_init_from_env()) return status;
    if (int status = renderer_init_from_env()) return status;
    host_keys_init();

    std::vector<std::string> args;
    for (int i = 0; i < argc; i++) args.push_back(i == 0 ? std::string(argv[0]) : host_arg_to_dos(argv[i]));
    std::vector<char*> dos_argv;
    for (auto& a : args) dos_argv.push_back(a.data());
    dos_argv.push_back(nullptr);

    // With no arguments the program prints its usage text and plays nothing.
    if (argc > 1) renderer_start();
    int status = program(argc, dos_argv.data());
    dos_flush();
    renderer_finish();
    machine_finish();
    return status;
}
