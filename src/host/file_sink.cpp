// The file sink: 16-bit stereo through libsndfile, FLAC for a .flac name, WAV otherwise.
#include <sndfile.h>
#include <strings.h>
#include "host/audio_sink.h"

static bool ends_with_flac(const std::string& path) {
    return path.size() >= 5 && strcasecmp(path.c_str() + path.size() - 5, ".flac") == 0;
}

bool sink_open_file(audio_sink& s, const std::string& path, int rate, std::string& error) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = (ends_with_flac(path) ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        error = "cannot create " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    s = audio_sink{};
    s.kind = SINK_FILE;
    s.rate = rate;
    s.file = f;
    return true;
}

void sink_open_null(audio_sink& s, int rate) {
    s = audio_sink{};
    s.kind = SINK_NULL;
    s.rate = rate;
}

void sink_open_silent(audio_sink& s, int rate) {
    s = audio_sink{};
    s.kind = SINK_SILENT;
    s.rate = rate;
}

bool sink_wants_samples(const audio_sink& s) { return s.kind == SINK_FILE || s.kind == SINK_DEVICE; }

void sink_write_file(audio_sink& s, const int16_t* frames, size_t count) {
    sf_writef_short(static_cast<SNDFILE*>(s.file), frames, sf_count_t(count));
}

void sink_close_file(audio_sink& s) {
    if (s.file) sf_close(static_cast<SNDFILE*>(s.file));
    s.file = nullptr;
}
