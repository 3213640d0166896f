// The start of the output framepack holds open for writing, read to tell a frame pack from a file
// of the user's before anything is emptied.
#ifndef FRAMEPACK_PLATFORM_OUTPUT_HEAD_H_
#define FRAMEPACK_PLATFORM_OUTPUT_HEAD_H_

#include <cstddef>

#include "platform/platform.h"

// Returns the access to open the output with: on Windows reading too, for a file held unshared
// can be read through no other handle; on POSIX writing alone, for a FIFO opened for reading as
// well would never wait for its reader.
DWORD OutputAccess();
// Returns whether up to size bytes from the start of the open output file were read into head,
// their number in *got, through the open file itself, never its path; its position is kept.
bool ReadOutputHead(HANDLE output, unsigned char* head, size_t size, size_t* got);

#endif  // FRAMEPACK_PLATFORM_OUTPUT_HEAD_H_
