// PLACEHOLDER: SIGINT.
#include "platform/signals.h"
#include <csignal>
void dos_signal_sigint(void (*handler)(int)) { std::signal(SIGINT, handler); }
