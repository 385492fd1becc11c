// The two-channel step kernel, taken from the mono kernel's rows.
#include "machine/blip_stereo.h"
#include <cstring>

void blip_make_stereo_kernel(blip_stereo_kernel& s, const blip_kernel& k) {
    std::memset(s.phases, 0, sizeof s.phases);
    // The mono kernel's unshifted rows hold the taps from float 0.
    for (int shift = 0; shift < 2; shift++)
        for (int p = 0; p <= BLIP_PHASES; p++)
            for (int j = 0; j < BLIP_TAPS; j++) {
                const blip_phase& m = k.phases[0][p];
                for (int c = 0; c < 2; c++) {
                    s.phases[shift][p].row[2 * shift + 2 * j + c] = m.row[j];
                    s.phases[shift][p].slope[2 * shift + 2 * j + c] = m.slope[j];
                }
            }
}
