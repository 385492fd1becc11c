// PLACEHOLDER: keyboard hook.
#include "app/keys.h"
isr_t old_key_vector;
void key_isr() {}
void key_hook_install() {}
void key_hook_remove() {}
