// Host folders and playlists named as arguments, put in place as the files they hold.
//
// A folder gives its sound files in name order (byte order of the names);
// an .m3u or .m3u8 playlist its entries: lines not starting with "#", blank
// lines skipped, CRLF line ends and a UTF-8 byte order mark tolerated, a
// relative entry taken from the playlist's folder, an absolute one as it
// is. What they give is not looked into again: an entry that is itself a
// folder or a playlist is handed to the program as it is, so the work stays
// bounded by what the run's own arguments name.
#pragma once
#include <string>
#include <vector>
#include "host/renderer.h"

// A host absolute path that the program is handed as a file, not an option:
// "/" then a folder at the host's root, then "/" and more ("/tmp/a.wav";
// not "/dev" alone, nor "/nothere/a.wav").
bool arg_is_host_path(const char* arg);
// 'args' (host texts, [0] the program's name) with each folder and playlist
// argument replaced by what it holds; options and every other argument kept
// as they are and in place. A folder or playlist that cannot be read, an
// empty one and an entry that cannot be handed over give a line (without
// "lurvik: " and the line feed, names as host_text_shown shows them) in
// '*notes'. Each playlist read is added to '*lists' (when given): the run
// reads it, so no output may be made over it. An entry whose name holds "*"
// or "?" is left out with a note: the program would take it as a wildcard.
std::vector<std::string> expand_arg_lists(const std::vector<std::string>& args, std::vector<std::string>* notes,
                                          std::vector<renderer_input>* lists = nullptr);
// The extensions a folder's files are played by: the WAVE family's and those
// the decoder reads, in any case.
bool is_sound_file_name(const std::string& name);
// ".m3u" or ".m3u8", in any case.
bool is_playlist_name(const std::string& name);
