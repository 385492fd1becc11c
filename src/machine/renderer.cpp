// PLACEHOLDER: renderer.
#include "machine/renderer.h"
int renderer_init_from_env() { return 0; }
void renderer_finish() {}
