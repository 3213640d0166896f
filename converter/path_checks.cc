#include "converter/path_checks.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/file_identity.h"
#include "platform/input_file.h"
#include "platform/platform.h"

namespace {

constexpr char kSchemeCharacters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";

bool IdentityOf(const char* path, BY_HANDLE_FILE_INFORMATION* info) {
  HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const BOOL known = GetFileInformationByHandle(file, info);
  CloseHandle(file);
  return known != FALSE;
}

// Returns whether both may be one file. A volume serial number of 0 is one that could not be read
// (wine reads it by the file's name, which may be gone by then): it matches any, since every
// caller refuses on a match, and a refusal too many is safe where a file emptied is not.
bool SameIdentity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  const bool volumes_match = a.dwVolumeSerialNumber == b.dwVolumeSerialNumber ||
                             a.dwVolumeSerialNumber == 0 || b.dwVolumeSerialNumber == 0;
  return volumes_match && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

// Returns the absolute spelling of path, or "" if it has none.
std::string FullPath(const char* path) {
  const DWORD needed = GetFullPathNameA(path, 0, nullptr, nullptr);
  if (needed == 0) return std::string();
  std::vector<char> buffer(needed + 1);
  const DWORD length =
      GetFullPathNameA(path, static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  if (length == 0 || length >= buffer.size()) return std::string();
  return WithoutTrailingSeparators(std::string(buffer.data(), length));
}

// Returns where the open file really is, or "" if that cannot be told.
std::string FinalPathOf(HANDLE file) {
  std::string final_path;
  const DWORD needed = GetFinalPathNameByHandleA(file, nullptr, 0, 0);
  if (needed != 0) {
    std::vector<char> buffer(needed + 1);
    const DWORD length =
        GetFinalPathNameByHandleA(file, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    if (length != 0 && length < buffer.size()) final_path.assign(buffer.data(), length);
  }
  return WithoutTrailingSeparators(final_path);
}

// Returns where an existing path really is, links resolved, or "" if it does not exist.
std::string FinalPath(const char* path) {
  HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  const std::string final_path = FinalPathOf(file);
  CloseHandle(file);
  return final_path;
}

bool IsOpen(HANDLE handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }

// Returns whether candidate or one of the folders above it is the folder.
bool SomeAncestorIs(std::string candidate, const std::string& folder_full, bool folder_exists,
                    const BY_HANDLE_FILE_INFORMATION& folder_identity) {
  while (!candidate.empty()) {
    if (candidate == folder_full) return true;
    BY_HANDLE_FILE_INFORMATION identity;
    if (folder_exists && IdentityOf(candidate.c_str(), &identity) &&
        SameIdentity(identity, folder_identity)) {
      return true;
    }
    const size_t cut = candidate.find_last_of("/\\");
    if (cut == std::string::npos || cut == 0 || candidate[cut - 1] == ':') break;
    candidate.erase(cut);
  }
  return false;
}

}  // namespace

bool FileExists(const char* path) {
  BY_HANDLE_FILE_INFORMATION ignored;
  return IdentityOf(path, &ignored);
}

bool IsStandardStream(const char* path) {
  HANDLE named = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  const bool same = IsHeldStandardStream(named);
  CloseHandle(named);
  return same;
}

bool IsHeldStandardStream(HANDLE held) {
  for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE stream = GetStdHandle(which);
    if (stream != nullptr && stream != INVALID_HANDLE_VALUE && MayBeOneFile(stream, held)) {
      return true;
    }
  }
  return false;
}

bool IsHeldAs(HANDLE held, const char* path) {
  if (!IsOpen(held)) return false;
  HANDLE named = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  const bool same = MayBeOneFile(held, named);
  CloseHandle(named);
  return same;
}

bool SameHeldFile(HANDLE a, HANDLE b) { return IsOpen(a) && IsOpen(b) && MayBeOneFile(a, b); }

bool SameFile(const char* a, const char* b) {
  BY_HANDLE_FILE_INFORMATION first;
  BY_HANDLE_FILE_INFORMATION second;
  return IdentityOf(a, &first) && IdentityOf(b, &second) && SameIdentity(first, second);
}

bool LiesInside(const char* path, const char* folder) {
  BY_HANDLE_FILE_INFORMATION folder_identity;
  const bool folder_exists = IdentityOf(folder, &folder_identity);
  const std::string folder_full = FullPath(folder);
  // The spelling catches a folder that does not exist yet; the real location catches links.
  return SomeAncestorIs(FullPath(path), folder_full, folder_exists, folder_identity) ||
         SomeAncestorIs(FinalPath(path), folder_full, folder_exists, folder_identity);
}

bool HeldLiesInside(HANDLE held, const char* folder) {
  if (held == INVALID_HANDLE_VALUE || held == nullptr) return false;
  BY_HANDLE_FILE_INFORMATION folder_identity;
  const bool folder_exists = IdentityOf(folder, &folder_identity);
  return SomeAncestorIs(FinalPathOf(held), FullPath(folder), folder_exists, folder_identity);
}

bool QuotesCleanly(const char* path) {
  const size_t length = std::strlen(path);
  return std::strchr(path, '"') == nullptr && (length == 0 || path[length - 1] != '\\');
}

std::string FfmpegInputName(const char* path) {
  const std::string name = InputFileName(path);
  // ffmpeg takes a name for a protocol when letters, digits, '+', '-' or '.' run up to a colon;
  // one letter alone is a drive. "subfile," starts a protocol too.
  const size_t scheme = std::strspn(name.c_str(), kSchemeCharacters);
  const bool protocol =
      (name[scheme] == ':' && scheme > 1) || name.compare(0, 8, "subfile,") == 0 || name == "-";
  return protocol ? "file:" + name : name;
}
