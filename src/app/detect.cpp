// Sound board detection: the PC-9801-86 board's ID port and the SSG probe.
#include "app/detect.h"
#include "platform/ports.h"

// Upper nibble 1..5 of port 0xA460 is taken as a board; 0xF (no decode) or 0 is none.
int pcm86_present() {
    unsigned id = inp(0xA460) >> 4;
    return id >= 1 && id <= 5;
}

static void probe_pause() {
    for (int i = 0; i < 4; i++) outp(0x5A, 0);
}

// Register 7 = 0xBF (tone and noise off) read back through base + 2.
int fm_probe(uint16_t base) {
    outp(base, 7);
    probe_pause();
    outp(uint16_t(base + 2), 0xBF);
    probe_pause();
    return inp(uint16_t(base + 2)) == 0xBF;
}

static const uint16_t FM_CANDIDATES[] = {0x188, 0x288, 0x88};

uint16_t fm_find() {
    for (uint16_t base : FM_CANDIDATES)
        if (fm_probe(base)) return base;
    return 0;
}
