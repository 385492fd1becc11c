// The host's own commands: --help, --version, --list-devices.
#include "host/commands.h"
#include <sndfile.h>
#include <soxr.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include "host/audio_sink.h"
#include "host/run_exit.h"

#ifndef LURVIK_VERSION
#error "LURVIK_VERSION is set by the build (the project's version)"
#endif

// Answers the commands that the host takes itself, each with one text on standard output and an
// exit status. host_command matches the argument and calls the function for it; that one builds
// its whole text in memory and hands it to print, the one place that writes to standard output and
// checks the result. A device listing that has nothing to show takes another path: one line on
// standard error and status 3, with standard output left empty. Nothing is kept between calls. The
// help is a raw string, so its line breaks and quotes stand as typed, and a closing parenthesis
// directly before a double quote would end it early.
static const char HELP[] = R"(Usage: lurvik [Options] wavefilename [wavefilename...]
       lurvik --help | --version | --list-devices

Plays RIFF/WAVE files as the NEC PC-9801 did under MS-DOS, through the
PC-9801-86 board, the SSG of an FM sound board or the beeper of an emulated
PC-98: live on the sound device, or into a sound file (LURVIK_OUT).

Options apply to the files after them; they begin with / or -, in any case,
and are matched by prefix. File names may hold DOS wildcards (* and ?);
without an extension .wav is looked for. A folder stands for its sound files
in name order, an .m3u or .m3u8 playlist for its entries.
  /pcm          play through the PC-9801-86 board (the default when fitted)
  /beep         play through the beeper (the default with no sound board)
  /psg          play through the SSG of the FM board (the default with only it)
  /p            beeper: pulse-width modulation
  /d            beeper: one bit, a pulse on every fall of the wave
  /z            beeper: one bit, a pulse while the wave is above its zero line
  /sN           play at N Hz (40 to 65535), not the file's rate (not with /pcm)
  /vN           volume factor N (0 to 255, default 1) for the beeper and SSG
  /r, /r+, /r-  play each file again and again until S or STOP; /r- stops that
  /i, /i+, /i-  print each file's chunks and format instead of playing it
  /h, /?        print the program's own usage text
The first argument may instead be one of:
  --help          print this text
  --version       print the versions of lurvik and of its libraries
  --list-devices  print the sound output devices, one name a line (for
                  LURVIK_OUT=device:NAME)

Keys while a file plays:
  S                            skip to the next file
  Esc, q, Ctrl-C, Pause/Break  STOP: end the run
  Space                        pause; Space again goes on (S or STOP while
                               paused goes on and acts at once)
  Right, Up                    seek on 10 s, 60 s (heard from there on;
                               going back is not possible: the program
                               reads its file once)
  9, 0                         gain down, up 2 dB (-40 to +20 dB in all)
Ctrl-C while no file plays ends the run after the current file; a second
Ctrl-C ends it at once. The terminal's title shows the file that plays and
its emulated time, and is put back at the end. On a terminal the status line
is drawn by lurvik, with a line under it: the time into the file and its
length, the sound path, the gain, "paused" and the keys.

Environment:
  LURVIK_OUT      where the sound goes (default: device):
                    device[:NAME][,buffer=MS]  the sound device (SDL2), or the
                        one named; MS of sound queued, 20 to 2000 (100)
                    null[,max=SECONDS]  discarded, as fast as the CPU allows
                    FORMAT:PATH[,rate=N][,max=SECONDS][,bits=B]  a file:
                      wav:   WAV, bits=16, 24 or 32f (16); or the format that
                             PATH's extension names (.flac .ogg .opus .mp3)
                      flac:  FLAC, bits=16 or 24 (16)
                      ogg:   Ogg Vorbis    opus: Ogg Opus, 48000 Hz only
                      mp3:   MPEG layer III
                    N from 8000 to 384000 (44100). A PATH ending in / is a
                    folder: one file per input, DIR/NAME.EXT; inputs that
                    would share a name take their extension into it
                    (song.flac: DIR/song-flac.wav), then -2, -3, ...
                    An existing file is replaced, unless it is an input of
                    the run: then nothing plays (status 2).
                    Each form also takes ,gain=DB: -40 to +20 dB after the
                    mix, saturating (0).
  LURVIK_MACHINE  the emulated machine, items left to right: pcm86=off|0xID,
                  fm=off|0x188|0x288|0x88 (several: fm=0x188+0x288),
                  bios0501=0xNN, farheap=BYTES, analog=line|machine (the
                  DAC's hold and the beeper's speaker), or a preset: pc9821
                  (the default), pc9801-26, pc9801-beep
  LURVIK_KEYS     scripted keys at emulated seconds: 1.5:S,4:STOP,3:ctrl-c
  LURVIK_TRACE    a file that receives every port access, vector change,
                  interrupt and scripted key, with its emulated time
  LURVIK_CONSOLE  utf8 or cp932: the console's encoding (default: the locale)
  LURVIK_DRIVES   drive letters mapped to host folders: A=/mnt/fd;C=/srv/dos
                  (each folder must exist)
  LURVIK_DECODE   on or off: a file the program cannot play as it is (not
                  RIFF: FLAC, Ogg, MP3, ...; or a WAV of 24 bits, floats or
                  WAVE_FORMAT_EXTENSIBLE) plays, when libsndfile reads it,
                  as a 16-bit PCM WAVE file; /i never decodes (default: on)

Exit status:
  0  all arguments done, or stopped
  1  the usage text, or an option error (a missing board for /pcm or /psg)
  2  an environment variable that does not parse (its value shown on one
     line, controls as pictures, cut after 80 characters), a drive folder
     that is not one, or an output that is one of the run's inputs
  3  an output that could not be written or closed (the sound file, the
     trace, standard output or error), an input that played without an
     output, or, for --list-devices, no sound output devices
  128+N  ended by signal N (130 for a second Ctrl-C)

Every message, the program's Japanese ones included, with its English sense,
its cause and what to do: see DIAGNOSTICS in lurvik(1), which tells the
whole story.
)";

// Text for standard output; a failed write or flush is an output failure
// (no return from output_error while the run goes on).
static int print(const std::string& text) {
    // The flush belongs to the check: standard output is buffered, so a short text can be accepted
    // whole by fwrite and fail only when it is flushed, as on a full disk. A short write skips the
    // flush, so that errno still comes from the call that failed.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        output_error("standard output", errno);
    return 0;
}

// "NAME VERSION" from a library's own "NAME-VERSION" or "VERSION".
static std::string library_line(const std::string& name, const char* text) {
    // A std::string must not be built from a null pointer, so a library that gives no text is
    // shown as "unknown".
    std::string v = text ? text : "unknown";
    // The name and its dash are cut only when both lead the text: for "libsndfile-1.2.0" the name
    // has 10 characters, 11 are compared and erased, and "1.2.0" is left. A bare "1.2.0" stays
    // whole, and a text shorter than the prefix merely compares unequal.
    if (v.compare(0, name.size() + 1, name + "-") == 0) v.erase(0, name.size() + 1);
    return name + " " + v + "\n";
}

static int print_version() {
    // The compiler joins the three literals, so LURVIK_VERSION has to be defined with its quotes;
    // a bare number would not compile here.
    std::string text = "lurvik " LURVIK_VERSION "\n";
    // This string is printed as it comes: unlike the two below it does not pass through
    // library_line, so a name in front of it would show twice.
    text += "SDL2 " + sink_sdl_version() + "\n";
    text += library_line("libsndfile", sf_version_string());
    text += library_line("libsoxr", soxr_version());
    return print(text);
}

static int list_devices() {
    sink_device_list list = sink_list_devices();
    // Tested before the names, so that a failed start is reported with its own error text and not
    // as an empty list.
    if (!list.started) {
        std::fprintf(stderr, "lurvik: no sound output: SDL's audio does not start (%s)\n", list.error.c_str());
        return 3;
    }
    // With no names, 'listed' chooses the ending: when it is set the line says "none"; when it is
    // clear it says "none by name" and points to the default device, which may still play.
    if (list.names.empty()) {
        std::fprintf(stderr, "lurvik: no sound output devices: SDL's audio driver %s lists %s\n", list.driver.c_str(),
                     list.listed ? "none" : "none by name (LURVIK_OUT=device plays on its default)");
        return 3;
    }
    std::string text;
    // Names go out unaltered and without a heading, so that a line can be copied behind
    // LURVIK_OUT=device: as it is.
    for (const std::string& name : list.names) text += name + "\n";
    return print(text);
}

// The match is exact and minds case: "--HELP" or "--version=1" gives -1. That value cannot be
// mistaken for a result, as the commands return 0 or 3, but a caller must test for it before using
// the number as an exit status. 'arg' must not be null, since strcmp reads it at once.
int host_command(const char* arg) {
    if (std::strcmp(arg, "--help") == 0) return print(HELP);
    if (std::strcmp(arg, "--version") == 0) return print_version();
    if (std::strcmp(arg, "--list-devices") == 0) return list_devices();
    return -1;
}
