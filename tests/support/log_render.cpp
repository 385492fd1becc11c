// Test helper: a sound log through the mixer in pieces.
#include "support/log_render.h"
#include <algorithm>
#include "sound/convert.h"
#include "sound/mixer.h"

std::vector<int16_t> render_log(int rate, const sound_log& log, machine_time end, machine_time piece,
                                analog_stage analog) {
    mixer m;
    mixer_open(m, rate, analog);
    sound_log rest = log, part;
    std::vector<float> out;
    if (piece == 0) piece = end;
    for (machine_time t = std::min(piece, end);; t = std::min(t + piece, end)) {
        rest.drain(t, part);
        mixer_render(m, part, t, out);
        if (t == end) break;
    }
    mixer_finish(m, end, out);
    mixer_close(m);
    std::vector<int16_t> samples(out.size());
    sound_to_int16(out.data(), out.size(), samples.data());
    return samples;
}
