// The Ctrl-C/Break handler: SIGINT asks for the end of the run.
#include "keys/keys.h"
#include "settings/settings.h"

// One store and back: the interrupted work goes on, and the player or the
// file loop sees the flag at its next test.
void break_handler(int) { stop_requested = 1; }
