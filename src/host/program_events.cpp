// The platform's word of what the program did, handed on to run control, explanations and outputs.
#include "host/program_events.h"
#include "host/explain.h"
#include "host/now_playing.h"
#include "host/renderer.h"
#include "host/run_control.h"
#include "host/wave_header.h"

void program_started(const program_side& side) {
    now_playing_init(side.console_cp932, side.console_text);
    run_control_init(side.repeat, side.sigint_count);
}

void program_file_opened(const char* dos_path, const std::string& host_path, int fd, decoded_file* decoded,
                         const struct stat& st) {
    // Read once for both: the host line's length, the rate refusal's rate.
    wave_header header = wave_header_read(fd, decoded);
    now_playing_opened(dos_path, wave_header_seconds(header));
    explain_file_opened(host_path, header.rate);
    // A file opened may be played, decoded or not: an output per input
    // follows it, named after its host name.
    renderer_input_opened(host_path, st);
}

void program_tick(machine_time now) {
    renderer_pump_feed(now);
    run_control_tick(now);
    if (renderer_pace(now)) run_control_take(now);
}
