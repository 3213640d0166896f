#include <cstring>
#include <string>
#include <vector>

#include "platform/lock_file.h"

namespace {

// Returns where the open file or folder really is, or "" if that cannot be told.
std::string FinalPathOf(HANDLE handle) {
  const DWORD needed = GetFinalPathNameByHandleA(handle, nullptr, 0, 0);
  if (needed == 0) return std::string();
  std::vector<char> buffer(needed + 1);
  const DWORD length =
      GetFinalPathNameByHandleA(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
  return length != 0 && length < buffer.size() ? std::string(buffer.data(), length) : std::string();
}

// Returns whether the open file is one a run left at path and could not delete: an empty plain
// file of one name, really at path itself. Under wine a Unix link at path opens its target,
// which only its real place tells apart.
bool IsLeftLock(HANDLE found, const char* path) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(found, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
      info.nFileSizeHigh != 0 || info.nFileSizeLow != 0 || info.nNumberOfLinks != 1) {
    return false;
  }
  const char* slash = std::strrchr(path, '/');
  const char* back = std::strrchr(path, '\\');
  const char* cut = back != nullptr && (slash == nullptr || back > slash) ? back : slash;
  const std::string folder = cut == nullptr ? "." : std::string(path, cut == path ? 1 : cut - path);
  HANDLE held =
      CreateFileA(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (held == INVALID_HANDLE_VALUE) return false;
  const std::string expected = FinalPathOf(held) + "\\" + (cut == nullptr ? path : cut + 1);
  CloseHandle(held);
  const std::string real = FinalPathOf(found);
  return !real.empty() && _stricmp(real.c_str(), expected.c_str()) == 0;
}

}  // namespace

HANDLE OpenLockFile(const char* path) {
  for (int round = 0; round < 2; ++round) {
    // Made anew, exclusively: only a file this very open made is surely one to delete on close.
    // Under wine, deleting on close what an open of an existing name reached deletes a link's
    // target, and nothing can take that back once the file is open.
    HANDLE lock = CreateFileA(
        path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (lock != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return lock;
    // Something is there: another conversion's lock, refused unshared; one a run left; or
    // somebody's file.
    HANDLE found = CreateFileA(path, GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (found == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) continue;
      return found;
    }
    const bool left = IsLeftLock(found, path);
    FILE_DISPOSITION_INFO gone = {TRUE};
    if (left) SetFileInformationByHandle(found, FileDispositionInfo, &gone, sizeof gone);
    CloseHandle(found);
    if (!left) {
      SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
  }
  // Still in the way: what the caller does with a lock refused for a moment.
  SetLastError(ERROR_ACCESS_DENIED);
  return INVALID_HANDLE_VALUE;
}
