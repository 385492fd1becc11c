/*
 * A constant table ties each sound format's prefix and file extension to its libsndfile container,
 * subtypes and sample types, and two linear searches return a pointer into it, or null when no row
 * matches.
 */
#include "host/formats.h"
#include <sndfile.h>
#include <strings.h>

// Vorbis, Opus and MPEG layer III are lossy: libsndfile takes the renderer's
// float samples for them, whatever ",bits=" would say, so they take no bits=.
const sound_format SOUND_FORMATS[] = {
    {"wav", ".wav", SF_FORMAT_WAV, {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT},
     SAMPLE_BIT(SAMPLE_16) | SAMPLE_BIT(SAMPLE_24) | SAMPLE_BIT(SAMPLE_32F), true, false, 0, false},
    {"flac", ".flac", SF_FORMAT_FLAC, {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, 0},
     SAMPLE_BIT(SAMPLE_16) | SAMPLE_BIT(SAMPLE_24), false, true, 0, false},
    {"ogg", ".ogg", SF_FORMAT_OGG, {SF_FORMAT_VORBIS, 0, 0}, SAMPLE_BIT(SAMPLE_16), false, true, 0, true},
    {"opus", ".opus", SF_FORMAT_OGG, {SF_FORMAT_OPUS, 0, 0}, SAMPLE_BIT(SAMPLE_16), false, true, 48000, true},
    {"mp3", ".mp3", SF_FORMAT_MPEG, {SF_FORMAT_MPEG_LAYER_III, 0, 0}, SAMPLE_BIT(SAMPLE_16), false, true, 0, true},
};
const size_t SOUND_FORMAT_COUNT = sizeof SOUND_FORMATS / sizeof SOUND_FORMATS[0];

// The match is exact and case counts: "wav" finds a row, "WAV" does not.
const sound_format* sound_format_by_prefix(const std::string& prefix) {
    for (const sound_format& f : SOUND_FORMATS)
        if (prefix == f.prefix) return &f;
    return nullptr;
}

const sound_format* sound_format_by_extension(const std::string& path) {
    for (const sound_format& f : SOUND_FORMATS) {
        size_t n = std::char_traits<char>::length(f.extension);
        // The size test comes first so that the subtraction cannot go below zero: "a.b" has 3
        // characters against the 4 of ".wav". Case is ignored, so "TAKE.WAV" matches.
        if (path.size() >= n && strcasecmp(path.c_str() + path.size() - n, f.extension) == 0) return &f;
    }
    return nullptr;
}

const char* sample_type_word(sample_type t) {
    switch (t) {
    case SAMPLE_16: return "16";
    case SAMPLE_24: return "24";
    case SAMPLE_32F: return "32f";
    }
    // A new sample type needs a case above: stored_type appends this result to a std::string,
    // which must not be given null.
    return nullptr;
}
