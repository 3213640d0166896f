// Checks that keep the user's own files out of harm's way.
#ifndef FRAMEPACK_CONVERTER_PATH_CHECKS_H_
#define FRAMEPACK_CONVERTER_PATH_CHECKS_H_

#include <string>

#include "platform/platform.h"

// Returns whether path names an existing file or folder, through links.
bool FileExists(const char* path);
// Returns whether path is the file or pipe that standard output or standard error writes to, so
// that a pack written there would have framepack's lines or ffmpeg's log mixed into it. A device
// such as a console or the null device is no file to mix.
bool IsStandardStream(const char* path);
// Returns the same for the file or pipe open as held.
bool IsHeldStandardStream(HANDLE held);
// Returns whether both paths exist and name one file (or folder), however they are spelt.
bool SameFile(const char* a, const char* b);
// Returns whether the open file (or folder) may be the one that path names: true too where the
// open one is a file on disk whose identity cannot be read.
bool IsHeldAs(HANDLE held, const char* path);
// Returns whether both handles may be open on one file (or folder), in the same way.
bool SameHeldFile(HANDLE a, HANDLE b);
// Returns whether path is folder or lies somewhere below it, by spelling or through links.
bool LiesInside(const char* path, const char* folder);
// Returns whether the open file (or folder) is folder or lies somewhere below it, wherever the
// path it was opened by led.
bool HeldLiesInside(HANDLE held, const char* folder);
// Returns whether path reaches ffmpeg unchanged when put between double quotes on its command line.
bool QuotesCleanly(const char* path);
// Returns how to name the file at path to ffmpeg: as platform/input_file.h spells it, and
// unless ffmpeg would read that as something else (standard input for "-", a protocol for
// "pipe:0" or "concat:a|b"), as it is; otherwise with ffmpeg's "file:" protocol before it.
std::string FfmpegInputName(const char* path);

#endif  // FRAMEPACK_CONVERTER_PATH_CHECKS_H_
