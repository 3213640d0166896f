// Reading the output of a command started with StartCommand (platform/command.h).
#ifndef FRAMEPACK_PLATFORM_COMMAND_OUTPUT_H_
#define FRAMEPACK_PLATFORM_COMMAND_OUTPUT_H_

#include <cstdio>

// Returns piece filled as fgets fills it (up to size - 1 bytes, through the first LF) from the
// command's output, with a CR right before an LF dropped and every other byte as it came; null at
// the end of the output.
char* ReadCommandOutput(char* piece, int size, FILE* stream);

#endif  // FRAMEPACK_PLATFORM_COMMAND_OUTPUT_H_
