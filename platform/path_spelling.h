// How the system spells a path for a person, and which folder names it keeps as written.
#ifndef FRAMEPACK_PLATFORM_PATH_SPELLING_H_
#define FRAMEPACK_PLATFORM_PATH_SPELLING_H_

// Returns the character that joins a folder and a name in a path shown to the user: '\' on
// Windows, '/' on POSIX.
char PathSeparator();
// Returns why a folder made at path would not have the name written there, or null when it would.
// Windows drops the spaces and dots that end a name ("out." makes "out"); POSIX keeps every name.
const char* WhyFolderNameNotKept(const char* path);

#endif  // FRAMEPACK_PLATFORM_PATH_SPELLING_H_
