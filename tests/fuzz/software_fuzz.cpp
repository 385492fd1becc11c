// The software player (beeper and SSG) on a file made of the input. Flags:
// bits 0-1 the method (/p, /d, /z, /psg), bit 2 repeat, bit 3 a skip (S)
// before the STOP, bits 4-5 the far heap (default, 64 KiB, 4 KiB, 16 bytes:
// segment after segment), bit 6 the 1,996,800 Hz timer, bit 7 the beeper
// counter at 0x3FDB. The volume and the forced rate (clamped to 40..65535,
// 0 = the file's) follow.
//
// Loading costs no emulated time, so a data chunk that claims far more than
// the file holds, at a rate far above any real one, has the player read past
// the end for every claimed byte before the STOP comes: each "data" size is
// capped at what follows it plus DATA_CAP_EXTRA, still enough to load segment
// after segment into the smaller heaps. A size cut short by the end of the
// file claims at least 0xFF000000 (its missing bytes read as 0xFF), so the
// field is completed with the cap.
#include <vector>
#include "app/detect.h"
#include "fuzz_support.h"
#include "platform/console.h"
#include "player_fuzz.h"
#include "settings/settings.h"
#include "softplay/player.h"

namespace {

constexpr uint32_t DATA_CAP_EXTRA = 128 * 1024;

std::vector<uint8_t> capped(const uint8_t* file, size_t size) {
    std::vector<uint8_t> out(file, file + size);
    for (size_t at = 0; at + 4 <= out.size(); at++) {
        if (out[at] != 'd' || out[at + 1] != 'a' || out[at + 2] != 't' || out[at + 3] != 'a') continue;
        if (at + 8 > out.size()) out.resize(at + 8, 0xFF);
        uint32_t claimed = uint32_t(out[at + 4] | out[at + 5] << 8 | out[at + 6] << 16 | uint32_t(out[at + 7]) << 24);
        uint64_t cap = uint64_t(out.size() - (at + 8)) + DATA_CAP_EXTRA;
        if (claimed <= cap) continue;
        for (int k = 0; k < 4; k++) out[at + 4 + k] = uint8_t(cap >> (8 * k));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    player_input in = player_input_of(data, size);
    std::vector<uint8_t> file = capped(in.file, in.file_size);
    static const char* const heaps[] = {"", ",farheap=65536", ",farheap=4096", ",farheap=16"};
    int bios = ((in.flags & 0x40) ? 0x80 : 0) | ((in.flags & 0x80) ? 0x08 : 0);
    std::string items = "pcm86=off,fm=0x188,bios0501=" + std::to_string(bios) + heaps[(in.flags >> 4) & 3];
    player_machine(items, (in.flags & 8) ? "0.05:S,0.2:STOP" : "0.2:STOP");
    const std::string& path = fuzz_input_file(file.data(), file.size());
    output_method = int16_t(in.flags & 3);
    repeat_mode = (in.flags >> 2) & 1;
    volume_factor = in.volume;
    forced_rate = in.rate == 0 ? 0 : in.rate < 40 ? 40 : in.rate;
    fm_base_port = fm_find(); // as the program's start-up finds the SSG
    fuzz_check(fm_base_port == 0x188, "the SSG answers");
    int fds = fuzz_open_fds();
    int result = play_software(path.c_str());
    dos_flush();
    player_finish();
    fuzz_check(result == 0 || result == 1, "play_software gives 0 or 1");
    fuzz_check(fuzz_open_fds() == fds, "play_software closes the file on every path");
    return 0;
}
