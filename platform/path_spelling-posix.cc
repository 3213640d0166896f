/*
 * POSIX joins path parts with '/' and keeps every folder name as written.
 */
#include "platform/path_spelling.h"

char PathSeparator() { return '/'; }

const char* WhyFolderNameNotKept(const char*) { return nullptr; }
