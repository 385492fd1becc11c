// The /i chunk report.
#pragma once
int show_wave_info(const char* path);
