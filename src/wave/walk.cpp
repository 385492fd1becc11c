// PLACEHOLDER: chunk walk.
#include "wave/wave.h"
uint32_t padded_size(uint32_t size) { return (size + 1) & ~1u; }
int read_chunk_id(dos_file*, char id[5]) { id[0] = 0; return 0; }
uint16_t read_le16(dos_file*) { return 0; }
uint32_t read_le32(dos_file*) { return 0; }
int walk_wave(wave_walk*, const char*, walk_reader, char*, data_handler, void*) { return WALK_FAILED; }
