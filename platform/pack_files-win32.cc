/*
 * Opens, creates and deletes pack files with CreateFileA, checks each handle through
 * GetFileInformationByHandle, and then either wraps the handle in a C stream with StreamOf or
 * deletes the file through that same handle. A file's identity is its volume serial plus its
 * 64-bit file index, so a deletion compares the file the name opens now with the one recorded at
 * creation.
 */
#include <fcntl.h>
#include <io.h>

#include "platform/pack_files.h"
#include "platform/platform.h"

namespace {

// Returns a stream on the open handle, or null with the handle closed.
FILE* StreamOf(HANDLE handle, int flags, const char* mode) {
  // On success the descriptor owns the handle and closing it closes the handle, so only this
  // failure path calls CloseHandle.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  FILE* stream = _fdopen(fd, mode);
  if (stream == nullptr) _close(fd);
  return stream;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  // The two index halves are joined: high 0x1 and low 0x2 give 0x100000002.
  return {info.dwVolumeSerialNumber,
          (uint64_t{info.nFileIndexHigh} << 32) | uint64_t{info.nFileIndexLow}};
}

}  // namespace

FILE* OpenRegularFile(const char* path, bool* not_regular) {
  *not_regular = false;
  // Backup semantics open a folder too, so that it can be told from a missing file.
  HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info;
  // A pipe or console is not a disk file, and a folder is one but carries the directory attribute;
  // either case sets *not_regular.
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *not_regular = true;
    CloseHandle(handle);
    return nullptr;
  }
  return StreamOf(handle, _O_RDONLY | _O_BINARY, "rb");
}

FILE* CreateNewFile(const char* path, FileIdentity* id, bool* exists) {
  // CREATE_NEW fails on any existing name, the reparse-point flag keeps a link from being
  // followed, and DELETE lets this handle remove the file if setup fails.
  HANDLE handle = CreateFileA(path, GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // A folder of that name is refused as access denied.
    const DWORD error = GetLastError();
    *exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
              GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
    return nullptr;
  }
  *exists = false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    // Made but of no use: it goes again, through its own handle.
    FILE_DISPOSITION_INFO disposition = {TRUE};
    SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
    CloseHandle(handle);
    return nullptr;
  }
  *id = IdentityOf(info);
  return StreamOf(handle, _O_WRONLY | _O_BINARY, "wb");
}

bool IdentityOfOpenFile(FILE* stream, FileIdentity* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))),
                                  &info)) {
    return false;
  }
  *id = IdentityOf(info);
  return true;
}

bool DeleteOwnFile(const char* path, const FileIdentity& id) {
  HANDLE handle = CreateFileA(path, DELETE | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  FILE_DISPOSITION_INFO disposition = {TRUE};
  bool deleted = false;
  // A folder or reparse point is never deleted, even with a matching identity.
  if (GetFileInformationByHandle(handle, &info) &&
      !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    const FileIdentity found = IdentityOf(info);
    deleted =
        found.volume == id.volume && found.index == id.index &&
        SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
  }
  // Closing the handle carries out the deletion marked on it; the result is true only when both
  // succeed.
  return CloseHandle(handle) && deleted;
}
