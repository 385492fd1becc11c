// The /i chunk report: the file's chunks in order and every fmt chunk's values.
#pragma once
#include <cstdint>

struct wave_format;

// Per-file routine: 0 when the walk came to the end of the file, 1 after a
// reported error (not found, not RIFF, not WAVE).
int show_wave_info(const char* path);

// The report's pieces, printed by the walk as it goes (READER_INFO).
void info_print_head(const char* path);
void info_print_chunk(const char* chunk_id, uint32_t size);
void info_print_format(const wave_format* format);

// The text in the brackets after Channels: " mono ", "stereo", or the count.
const char* channel_name(uint16_t channels, char* spare, int spare_size);
