// Ctrl-C/Break as the SIGINT signal.
#pragma once

// At start-up: SIGINT ends the run as other signals do (outputs finished,
// the terminal restored; status 130) until the program installs its own
// handler. An ignored SIGINT stays ignored.
void dos_signal_init();
// Installs 'handler' for SIGINT (the DOS Ctrl-C vector 23h). The first signal
// reaches it; a second one ends the run at once: the outputs finished, the
// terminal restored, status 130.
void dos_signal_sigint(void (*handler)(int));
// How many SIGINTs have reached the program's handler (0 or 1): a run held
// by the pause key goes on when this changes, so that the program sees it.
int dos_signal_count();
