// The renderer: mixes the sounding devices into the chosen sink.
#pragma once

// Opens the sink that LURVIK_OUT names (default: the sound device) and hooks
// the renderer to the machine's pump. 0 when it parses; otherwise one line on
// stderr naming the variable, and 2.
int renderer_init_from_env();
// Renders what is left, plays the device's queue out, closes the sink.
void renderer_finish();
