// PLACEHOLDER: Ctrl-C/Break handler.
#include "app/keys.h"
#include "app/settings.h"
void break_handler(int) { stop_requested = 1; }
