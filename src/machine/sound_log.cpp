// PLACEHOLDER: sound log drain.
#include "machine/sound_log.h"
void sound_log::drain(machine_time, sound_log& out) { out = *this; beeper.clear(); ssg.clear(); pcm.clear(); }
