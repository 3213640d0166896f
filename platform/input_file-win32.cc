#include "platform/input_file.h"

std::string InputFileName(const char* path) { return path; }

HANDLE OpenInputFile(const char* path) {
  // Only a handle that may read takes part in sharing; ffmpeg's own open shares reading.
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file != INVALID_HANDLE_VALUE) return file;
  // One that cannot be read, or that a writer holds, is still the file ffmpeg is given, and
  // ffmpeg is the one to judge it.
  return CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}
