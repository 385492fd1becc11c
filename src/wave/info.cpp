// PLACEHOLDER: report.
#include "wave/info.h"
int show_wave_info(const char*) { return 1; }
