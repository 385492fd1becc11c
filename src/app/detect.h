// Sound board detection at start-up.
#pragma once
#include <cstdint>

int pcm86_present();           // 1 when a PC-9801-86 board answers at 0xA460
int fm_probe(uint16_t base);   // 1 when an SSG answers at base; leaves register 7 = 0xBF
uint16_t fm_find();            // first of 0x188, 0x288, 0x88 that answers, or 0
