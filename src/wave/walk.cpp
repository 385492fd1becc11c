// The RIFF/WAVE chunk walk shared by the players and the /i report.
#include <cstdio>
#include <cstring>
#include "platform/console.h"
#include "platform/dosfile.h"
#include "settings/settings.h"
#include "wave/info.h"
#include "wave/wave.h"

enum {
    FMT_FIELD_BYTES = 16, // FormatTag .. BitsPerSample
    STREAM_BUFFER_SIZE = 0x2000,
    WAVE_FORMAT_PCM = 1,
};

// (size + 1) with bit 0 cleared, in 32 bits: 0xFFFFFFFF gives 0.
uint32_t padded_size(uint32_t size) { return (size + 1u) & ~1u; }

// A line read of at most 4 bytes: an LF ends the identifier and stays in it.
// Only a read that got no byte at all means "no identifier".
int read_chunk_id(dos_file* stream, char chunk_id[5]) {
    if (dos_fgets(chunk_id, 5, stream) == nullptr) {
        chunk_id[0] = '\0';
        return 0;
    }
    return 1;
}

// A missing byte reads as -1 and takes part in the sum as it is, so two
// missing bytes give 0xFEFF and four give 0xFEFEFEFF; unsigned arithmetic
// does the modulo.
uint16_t read_le16(dos_file* stream) {
    unsigned b0 = unsigned(dos_getc(stream));
    unsigned b1 = unsigned(dos_getc(stream));
    return uint16_t(b0 + 256u * b1);
}

uint32_t read_le32(dos_file* stream) {
    uint32_t value = 0;
    for (int i = 0; i < 4; i++) value += uint32_t(dos_getc(stream)) << (8 * i);
    return value;
}

// Move forward by 'distance' bytes from here; the seek clears the end-of-file
// indicator, and a move past the end leaves the next read to find it.
static void move_forward(dos_file* stream, uint32_t distance) {
    dos_fseek(stream, int64_t(distance), SEEK_CUR);
}

static int is_player(const wave_walk* walk) { return walk->reader != READER_INFO; }

static int fail(wave_walk* walk, const char* message) {
    dos_eprintf(message, walk->path);
    if (walk->stream) dos_fclose(walk->stream);
    walk->stream = nullptr;
    return WALK_FAILED;
}

// The fmt body: 16 bytes of fields, then the rest of the chunk dropped byte by
// byte. A chunk shorter than 16 bytes still gives 16 bytes of fields (they
// reach into what follows), but the walk then goes back to the chunk's own
// end so that it stays in step with the chunks after it.
static int read_fmt_body(wave_walk* walk) {
    dos_file* s = walk->stream;
    wave_format* f = &walk->format;
    int64_t body_start = dos_ftell(s);
    f->FormatTag = read_le16(s);
    if (is_player(walk) && f->FormatTag != WAVE_FORMAT_PCM)
        return fail(walk, " [%s] - not PCM file(packed file?) \n");
    f->Channels = read_le16(s);
    f->SamplesPerSec = read_le32(s);
    if (walk->reader == READER_SOFTWARE && forced_rate != 0) f->SamplesPerSec = forced_rate;
    f->AvgBytePerSec = read_le32(s);
    f->BlockAlign = read_le16(s);
    f->BitsPerSample = read_le16(s);
    if (walk->padded_size < FMT_FIELD_BYTES) {
        if (!dos_feof(s) && body_start >= 0)
            dos_fseek(s, body_start + walk->padded_size, SEEK_SET);
        return WALK_OK;
    }
    for (uint32_t dropped = 0; dropped < walk->padded_size - FMT_FIELD_BYTES; dropped++)
        if (dos_getc(s) < 0) break;
    return WALK_OK;
}

static int same_id(const char* chunk_id, const char* name) { return std::strcmp(chunk_id, name) == 0; }

// The players' checks when the walk is over; the report has none.
static int end_of_walk(wave_walk* walk) {
    if (walk->reader == READER_SOFTWARE) {
        if (!walk->fmt_seen) return fail(walk, " [%s] - not found \"fmt \" CK.\n");
        if (!walk->data_seen) return fail(walk, " [%s] - not found \"data\" CK.\n");
    }
    return WALK_OK;
}

// The first data chunk after fmt, for a player: its handler decides how the
// walk goes on. Without a handler the chunk is moved past.
static int hand_over_data(wave_walk* walk, data_handler on_data, void* context, int* end_now) {
    data_result r = on_data ? on_data(walk, context) : DATA_SKIP;
    if (r == DATA_FAILED) {
        if (walk->stream) dos_fclose(walk->stream);
        walk->stream = nullptr;
        return WALK_FAILED;
    }
    walk->data_seen = 1;
    if (r == DATA_SKIP) move_forward(walk->stream, walk->padded_size);
    *end_now = r == DATA_END_WALK;
    return WALK_OK;
}

static int walk_chunks(wave_walk* walk, data_handler on_data, void* context) {
    dos_file* s = walk->stream;
    while (read_chunk_id(s, walk->chunk_id)) {
        walk->size = read_le32(s);
        walk->padded_size = padded_size(walk->size);
        if (walk->reader == READER_INFO) info_print_chunk(walk->chunk_id, walk->size);

        if (same_id(walk->chunk_id, "fmt ") && (!is_player(walk) || !walk->fmt_seen)) {
            if (read_fmt_body(walk) != WALK_OK) return WALK_FAILED;
            walk->fmt_seen = 1;
            if (walk->reader == READER_INFO) info_print_format(&walk->format);
        } else if (is_player(walk) && same_id(walk->chunk_id, "data") && !walk->data_seen) {
            if (!walk->fmt_seen) return fail(walk, " [%s] - not found \"fmt \" CK.\n");
            int end_now = 0;
            if (hand_over_data(walk, on_data, context, &end_now) != WALK_OK) return WALK_FAILED;
            if (end_now) return end_of_walk(walk);
        } else {
            move_forward(s, walk->padded_size);
        }
        // Only a body read that met the end ends the walk here: the seek
        // above clears the indicator, so a skipped chunk always leads to one
        // more identifier read.
        if (dos_feof(s)) break;
    }
    return end_of_walk(walk);
}

int walk_wave(wave_walk* walk, const char* path, walk_reader reader, char* buffer,
              data_handler on_data, void* context) {
    std::memset(walk, 0, sizeof *walk);
    walk->path = path;
    walk->reader = reader;
    walk->stream = dos_fopen(path, "rb");
    if (!walk->stream) return fail(walk, " [%s] - not found\n");
    if (is_player(walk) && buffer) dos_setvbuf(walk->stream, buffer, STREAM_BUFFER_SIZE);

    if (!read_chunk_id(walk->stream, walk->chunk_id) || !same_id(walk->chunk_id, "RIFF"))
        return fail(walk, " [%s] - not RIFF file\n");
    read_le32(walk->stream); // the RIFF size: the walk goes to the end of the file instead
    if (!read_chunk_id(walk->stream, walk->chunk_id) || !same_id(walk->chunk_id, "WAVE"))
        return fail(walk, " [%s] - not WAVE file\n");
    if (reader == READER_INFO) info_print_head(path);
    return walk_chunks(walk, on_data, context);
}
