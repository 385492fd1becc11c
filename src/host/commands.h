// The host's own commands: --help, --version and --list-devices, taken as
// the first argument before the program sees the command line. They read no
// LURVIK_* variable and open no sound file; only --list-devices starts SDL's audio
// (to list its devices, not to open one).
#pragma once

// Runs the command that 'arg' spells exactly and returns its exit status, or
// returns -1 when 'arg' is none of them (it is the program's). What they
// print goes to standard output; a failed write there is an output failure
// (host/run_exit.h: one line on stderr, status 3).
//   --help          the usage, options, keys, environment and exit statuses; 0
//   --version       "lurvik VERSION", then the linked SDL2, libsndfile and
//                   libsoxr, one a line; 0
//   --list-devices  the sound output devices that SDL offers, one name a
//                   line; 0, or 3 after one line on stderr when SDL's audio
//                   does not start or lists none
int host_command(const char* arg);
