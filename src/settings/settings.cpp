// The shared settings and flags of the run, with their values at program start.
#include "settings/settings.h"

uint16_t forced_rate = 0;
int16_t output_method = METHOD_PWM;
int16_t info_mode = 0;
int16_t repeat_mode = 0;
int16_t volume_factor = 1;
uint16_t fm_base_port = 0;
volatile uint16_t stop_requested = 0;
volatile uint16_t skip_requested = 0;

void settings_reset() {
    forced_rate = 0;
    output_method = METHOD_PWM;
    info_mode = 0;
    repeat_mode = 0;
    volume_factor = 1;
    fm_base_port = 0;
    stop_requested = 0;
    skip_requested = 0;
}
