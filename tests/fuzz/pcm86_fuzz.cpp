// The PC-9801-86 player on a file made of the input. Flags: bit 0 repeat,
// bit 1 a skip (S) before the STOP, bit 2 the board at 0x288 (ID 0x50).
#include "app/detect.h"
#include "app/lurvik.h"
#include "fuzz_support.h"
#include "pcm86/pcm86_player.h"
#include "platform/console.h"
#include "platform/ports.h"
#include "player_fuzz.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    player_input in = player_input_of(data, size);
    std::string items = (in.flags & 4) ? "pcm86=0x50" : "pcm86=0x40";
    player_machine(items, (in.flags & 2) ? "0.05:S,0.2:STOP" : "0.2:STOP");
    const std::string& path = fuzz_input_file(in.file, in.file_size);
    repeat_mode = in.flags & 1;
    // As the program's start-up finds the board and takes it.
    fuzz_check(pcm86_present() == 1, "the board answers");
    outp(0xA460, 1);
    use_pcm86 = 1;
    int fds = fuzz_open_fds();
    int result = play_pcm86(path.c_str());
    dos_flush();
    player_finish();
    fuzz_check(result == 0 || result == 1, "play_pcm86 gives 0 or 1");
    fuzz_check(fuzz_open_fds() == fds, "play_pcm86 closes the file on every path");
    return 0;
}
