// The stop and skip keys: the Ctrl-C/Break handler and the keyboard hook.
#pragma once
#include "platform/ports.h"

void break_handler(int sig); // SIGINT: stop_requested = 1
void key_isr();              // vector 09h while a player plays
void key_hook_install();
void key_hook_remove();

extern isr_t old_key_vector; // vector 09h as key_hook_install found it
