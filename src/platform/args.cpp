// PLACEHOLDER: arguments.
#include "platform/args.h"
int dos_layer_init_from_env() { return 0; }
std::string host_arg_to_dos(const char* arg) { return arg; }
