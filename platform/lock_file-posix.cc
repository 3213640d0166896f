#include "platform/lock_file.h"

HANDLE OpenLockFile(const char* path) {
  // The layer's lock never follows a link and locks the folder first (see win32-posix.h).
  return CreateFileA(
      path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}
