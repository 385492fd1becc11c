// The run's own output files (rendered sound, trace): none is ever read as an input.
#pragma once
#include <sys/stat.h>
#include <string>

// Registers an output file by its device and inode, with 'name' for messages.
// Registering the same file again only renames it.
void outputs_add(dev_t dev, ino_t ino, const std::string& name);
// Forgets one registered output (a renderer opened again for a new run).
void outputs_remove(dev_t dev, ino_t ino);
// The name of the registered output that 'st' (from stat or fstat) is, or null.
const char* outputs_match(const struct stat& st);
// Forgets every registered output (a new run; tests).
void outputs_clear();
