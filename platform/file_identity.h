// Whether two open handles reach one file, for a check that must never let a file pass unknown.
#ifndef FRAMEPACK_PLATFORM_FILE_IDENTITY_H_
#define FRAMEPACK_PLATFORM_FILE_IDENTITY_H_

#include "platform/platform.h"

// Returns whether what stream reaches may be the file or folder open as file: true when both are
// one file, and true when stream is a file on disk whose identity cannot be read at all; false
// for a console or the null device, and on Windows for a pipe, which no path opens. Only what is
// read from the handles counts, never a name, so that a name changed meanwhile changes nothing.
bool MayBeOneFile(HANDLE stream, HANDLE file);

#endif  // FRAMEPACK_PLATFORM_FILE_IDENTITY_H_
