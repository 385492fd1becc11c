// The chunk walk and the /i report on a file made of the input: any bytes end
// in the report or in a reported error, with the file closed.
#include "fuzz_support.h"
#include "platform/console.h"
#include "settings/settings.h"
#include "wave/info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_quiet_console();
    const std::string& path = fuzz_input_file(data, size);
    settings_reset();
    info_mode = 1;
    int fds = fuzz_open_fds();
    int result = show_wave_info(path.c_str());
    dos_flush();
    fuzz_check(result == 0 || result == 1, "show_wave_info gives 0 or 1");
    fuzz_check(fuzz_open_fds() == fds, "show_wave_info closes the file on every path");
    return 0;
}
