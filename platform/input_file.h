// The input, as ffmpeg will read it.
#ifndef FRAMEPACK_PLATFORM_INPUT_FILE_H_
#define FRAMEPACK_PLATFORM_INPUT_FILE_H_

#include <string>

#include "platform/platform.h"

// Returns path as ffmpeg is to be given it: on Windows path itself; natively with every '\' as
// '/', the separator it is everywhere else in framepack.
std::string InputFileName(const char* path);
// Returns a handle on the file (or folder) that ffmpeg reads when given InputFileName(path),
// found the way ffmpeg's own open finds it (natively the kernel's way: ".." after a link leads
// to the parent of its target), or INVALID_HANDLE_VALUE when there is none, a dangling link
// included. On Windows the file is held without sharing writes or deletion where it can be read,
// so that its name means this file until the handle is closed.
HANDLE OpenInputFile(const char* path);

#endif  // FRAMEPACK_PLATFORM_INPUT_FILE_H_
