// The platform's word of what the program did, handed on to run control, explanations and outputs.
#include "host/program_events.h"
#include "host/explain.h"
#include "host/now_playing.h"
#include "host/renderer.h"
#include "host/run_control.h"

void program_started(const program_side& side) {
    now_playing_init(side.console_cp932, side.console_text);
    run_control_init(side.repeat, side.sigint_count);
}

void program_file_opened(const char* dos_path, const std::string& host_path, int fd, decoded_file* decoded,
                         const struct stat& st) {
    now_playing_opened(dos_path, fd, decoded);
    explain_file_opened(host_path, fd, decoded);
    // A file opened may be played, decoded or not: an output per input
    // follows it, named after its host name.
    renderer_input_opened(host_path, st);
}

void program_tick(machine_time now) {
    renderer_pump_feed(now);
    run_control_tick(now);
    if (renderer_pace(now)) run_control_take(now);
}
