// The lock file beside the scratch folder: it exists only while a conversion holds it.
#ifndef FRAMEPACK_PLATFORM_LOCK_FILE_H_
#define FRAMEPACK_PLATFORM_LOCK_FILE_H_

#include "platform/platform.h"

// Returns the lock file at path, open for this handle alone and deleted when it closes, never
// through a link; or INVALID_HANDLE_VALUE with the last error set: ERROR_SHARING_VIOLATION while
// another conversion holds it, ERROR_FILE_EXISTS when what is there is nobody's lock.
HANDLE OpenLockFile(const char* path);

#endif  // FRAMEPACK_PLATFORM_LOCK_FILE_H_
