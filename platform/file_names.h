// How the file system matches names.
#ifndef FRAMEPACK_PLATFORM_FILE_NAMES_H_
#define FRAMEPACK_PLATFORM_FILE_NAMES_H_

// Returns whether two names that differ only in the case of ASCII letters name one file: on
// Windows they do, on POSIX they do not.
bool NamesIgnoreCase();

#endif  // FRAMEPACK_PLATFORM_FILE_NAMES_H_
