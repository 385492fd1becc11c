// Every device of the emulated PC-98, for the bus and the scheduler.
#pragma once
#include "machine/keyboard.h"
#include "machine/pcm86_board.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/ssg.h"
#include "machine/sysport.h"

// The machine's own event sources (machine.cpp).
void script_event(machine_time t); // the next scripted key or ctrl-c
void pump_event(machine_time t);   // the renderer's pump
