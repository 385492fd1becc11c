// The /i chunk report: the file's chunks in order and every fmt chunk's values.
#include "wave/info.h"
#include <cstdio>
#include "platform/console.h"
#include "platform/dosfile.h"
#include "wave/wave.h"

// Indexed by Channels - 1; both six characters wide.
static const char* const channel_names[] = {" mono ", "stereo"};

// Any other count, which the table does not cover, is shown as the number
// and "ch" in the same six places ("   0ch", "   6ch").
const char* channel_name(uint16_t channels, char* spare, int spare_size) {
    if (channels >= 1 && channels <= 2) return channel_names[channels - 1];
    std::snprintf(spare, size_t(spare_size), "%4uch", unsigned(channels));
    return spare;
}

void info_print_head(const char* path) {
    dos_printf("\n\nInfomation [%s]:\n", path);
    dos_printf("RIFF: WAVE \n");
}

void info_print_chunk(const char* chunk_id, uint32_t size) {
    dos_printf("\n  ID  :    CK.size  \n");
    dos_printf("[%4s]: %10lu \n", chunk_id, (unsigned long)size);
}

void info_print_format(const wave_format* f) {
    char spare[16];
    dos_printf("FormatTag:     %10u    Channels:      %10u[%s] \n", unsigned(f->FormatTag),
               unsigned(f->Channels), channel_name(f->Channels, spare, sizeof spare));
    dos_printf("SamplesPerSec: %10lu    AvgBytePerSec: %10lu \n", (unsigned long)f->SamplesPerSec,
               (unsigned long)f->AvgBytePerSec);
    dos_printf("BlockAlign:    %10u    BitsPerSample: %10u \n", unsigned(f->BlockAlign),
               unsigned(f->BitsPerSample));
}

int show_wave_info(const char* path) {
    wave_walk walk;
    if (walk_wave(&walk, path, READER_INFO, nullptr, nullptr, nullptr) != WALK_OK) return 1;
    dos_fclose(walk.stream);
    return 0;
}
