// The sound file formats that LURVIK_OUT can name: one row each. A new
// format is a row here plus its words in --help, the manual and README.
#pragma once
#include <cstddef>
#include <string>
#include "sound/convert.h"

constexpr unsigned SAMPLE_BIT(sample_type t) { return 1u << t; }

struct sound_format {
    const char* prefix;       // LURVIK_OUT's "PREFIX:PATH"
    const char* extension;    // a folder's files take it; also what makes wav:NAME.flac a FLAC
    int container;            // libsndfile's major format (SF_FORMAT_WAV, ...)
    int subtype[3];           // libsndfile's subtype for each sample_type; 0 where not taken
    unsigned sample_types;    // SAMPLE_BIT()s that ",bits=" may ask for
    bool repairable;          // a killed run's header can be set from the file's length (WAV)
    bool tags;                // the file holds a title and the software's name
    int only_rate;            // the one output rate the format takes, 0 for any
    bool lossy;               // encoded from floats (value / 32768), whatever the sample type
};

extern const sound_format SOUND_FORMATS[];
extern const size_t SOUND_FORMAT_COUNT;

// The row named by 'prefix' ("wav", "flac", ...), null when none.
const sound_format* sound_format_by_prefix(const std::string& prefix);
// The row whose extension 'path' ends in (case-insensitive), null when none.
const sound_format* sound_format_by_extension(const std::string& path);
// ",bits=" words: "16", "24", "32f"; null for a type with none.
const char* sample_type_word(sample_type t);
