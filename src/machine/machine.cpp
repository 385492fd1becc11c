// PLACEHOLDER: the machine.
#include "machine/machine.h"
static sound_log log_;
int machine_init_from_env() { return 0; }
void machine_finish() {}
machine_time machine_now() { return 0; }
sound_log& machine_sound_log() { return log_; }
void machine_set_pump(void (*)(machine_time), machine_time) {}
void machine_keyboard_push(uint8_t) {}
void machine_set_vector9_listener(void (*)(bool)) {}
