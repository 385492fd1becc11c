// LURVIK_OUT's text as a value: which output, its file format and options.
//
// The forms (the file formats are the rows of host/formats.h):
//   device[:NAME][,buffer=MS]   the sound device (NAME as SDL lists it)
//   null[,max=SECONDS]          nothing, rendered unpaced
//   PREFIX:PATH[,rate=N][,max=SECONDS][,bits=16|24|32f]
//                               a file, or with PATH ending in '/' a folder
//                               that takes one file per input
// "wav:" is the plain file prefix: a PATH whose extension is one of the
// table's (.flac, .ogg, .opus, .mp3) takes that format, any other is a WAV.
// Every other prefix names its format whatever the PATH's extension. Every
// form also takes ,gain=DB: decibels from -40 to +20 (a decimal number, sign
// and fraction optional), applied to the mix before its one rounding. Options
// come after the last commas of a PATH: a comma followed by anything but
// NAME=VALUE (or nothing) is part of the name.
#pragma once
#include <string>
#include "host/audio_sink.h"
#include "host/formats.h"
#include "machine/time.h"

enum out_kind { OUT_DEVICE, OUT_NULL, OUT_FILE };

constexpr int OUT_DEVICE_RATE = 48000; // asked of the device; it may offer another
constexpr int OUT_FILE_RATE = 44100;   // a file's and the null output's rate unless rate=N says otherwise
constexpr int OUT_MIN_RATE = 8000, OUT_MAX_RATE = 384000;
constexpr machine_time OUT_MAX_SECONDS = 10'000'000; // the largest max=SECONDS taken (about 115 days)
constexpr double OUT_GAIN_MIN_DB = -40, OUT_GAIN_MAX_DB = 20; // gain=DB's range

struct out_spec {
    out_kind kind = OUT_DEVICE;
    std::string device;                   // OUT_DEVICE: the name after "device:", empty for the default
    int buffer_ms = DEVICE_BUFFER_MS;     // OUT_DEVICE: buffer=MS
    const sound_format* format = nullptr; // OUT_FILE: a row of SOUND_FORMATS
    std::string path;                     // OUT_FILE: the file, or the folder with its final '/'
    bool folder = false;                  // OUT_FILE: 'path' ends in '/'
    int rate = OUT_DEVICE_RATE;           // the output rate (asked of the device)
    sample_type type = SAMPLE_16;         // OUT_FILE: bits=
    machine_time max = 0;                 // OUT_NULL, OUT_FILE: max=SECONDS (parse_seconds' ticks); 0 when not given
    double gain_db = 0;                   // gain=DB; 0 when not given
};

// Parses 'text' (null or empty: "device"). True with 'out' set; or false
// with 'error' holding one line without "lurvik: " and the line feed:
// "LURVIK_OUT=TEXT: WHY (use ...)", TEXT and any item quoted in WHY shown as
// host_text_shown does (host/encoding.h). Touches nothing else: no file, no
// device, no global.
bool parse_out_spec(const char* text, out_spec& out, std::string& error);
