#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/folder.h"

namespace {

// Windows has no calls relative to an open folder. The folder is held open without sharing
// deletion, which keeps it, and the path to it, from being renamed, deleted or replaced while it
// is open; so its path, joined with an entry's name, names that entry inside it.
struct Folder {
  HANDLE handle;
  std::string path;
  std::wstring final_path;  // where it really is, empty when that cannot be told
};

// Returns where the open file or folder really is, or "" if that cannot be told. Wide, for the
// ANSI call fails on a path past MAX_PATH under wine.
std::wstring FinalPathOf(HANDLE handle) {
  const DWORD needed = GetFinalPathNameByHandleW(handle, nullptr, 0, 0);
  if (needed == 0) return std::wstring();
  std::vector<wchar_t> buffer(needed + 1);
  const DWORD length =
      GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
  return length != 0 && length < buffer.size() ? std::wstring(buffer.data(), length)
                                               : std::wstring();
}

// Returns whether the open entry lies in the folder itself. Windows opens a link itself when
// asked to; under wine a Unix link opens as its target, and deleting it deletes the target, which
// only the target's real place tells apart. Where that cannot be told (wine tells no path past
// MAX_PATH), the name is all there is.
bool IsEntryItself(const Folder& folder, HANDLE entry) {
  const std::wstring real = FinalPathOf(entry);
  if (real.empty() || folder.final_path.empty()) return true;
  const size_t cut = real.find_last_of(L'\\');
  // wine drops the dots and spaces that end a name here and there ("sub." comes back as "sub").
  auto trimmed = [](std::wstring path) {
    while (!path.empty() && (path.back() == L'.' || path.back() == L' ' || path.back() == L'\\')) {
      path.pop_back();
    }
    return path;
  };
  return cut != std::wstring::npos &&
         _wcsicmp(trimmed(real.substr(0, cut)).c_str(), trimmed(folder.final_path).c_str()) == 0;
}

// Returns whether name can be an entry's own name; wine lists Unix names that Windows cannot have.
bool IsEntryName(const char* name) {
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || *name == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c) {
    if (static_cast<unsigned char>(*c) < 32 || std::strchr("\\/:*?\"<>|", *c) != nullptr) {
      return false;
    }
  }
  return true;
}

constexpr char kExactPrefix[] = "\\\\?\\";

// Returns whether a path ending in name would reach another file than name: Windows drops the
// dots and spaces at the end of a name ("x." is "x") and takes a device's name (NUL, COM1.txt)
// for the device, unless the path is in the \\?\ form, which is taken exactly as it is.
bool NeedsExactPath(const char* name) {
  const size_t length = std::strlen(name);
  if (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' ')) return true;
  std::string base(name, std::strcspn(name, "."));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
      base == "CONOUT$") {
    return true;
  }
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '0' && base[3] <= '9';
}

// Returns the folder's path in the \\?\ form, or "" when it has none.
std::string ExactPathOf(const Folder& folder) {
  if (folder.path.rfind(kExactPrefix, 0) == 0) return folder.path;
  const DWORD needed = GetFullPathNameA(folder.path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::string();
  std::string full(needed, '\0');
  const DWORD length = GetFullPathNameA(folder.path.c_str(), needed, &full[0], nullptr);
  if (length == 0 || length >= needed) return std::string();
  full.resize(length);
  // A share, \\server\share, is \\?\UNC\server\share.
  if (full.rfind("\\\\", 0) == 0) return std::string(kExactPrefix) + "UNC" + full.substr(1);
  return kExactPrefix + full;
}

// Returns the path that names the entry name inside the folder and nothing else: the plain
// spelling where Windows takes it as it is (it stays short), else the \\?\ form.
std::string PathOf(HANDLE handle, const char* name) {
  const Folder& folder = *static_cast<Folder*>(handle);
  if (folder.path.rfind(kExactPrefix, 0) != 0 && !NeedsExactPath(name)) {
    return folder.path + "\\" + name;
  }
  const std::string exact = ExactPathOf(folder);
  // No path at all is better than one that names another file.
  return exact.empty() ? std::string() : exact + "\\" + name;
}

// Returns whether the folder (or a link or junction) at path inside folder was removed.
// Under wine removing a Unix link to a folder removes the folder it leads to: such a link, seen
// by its target's real place, stays.
BOOL RemoveFolderItself(HANDLE folder, const std::string& path) {
  HANDLE inner = CreateFileA(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (inner == INVALID_HANDLE_VALUE) return FALSE;
  const bool itself = IsEntryItself(*static_cast<Folder*>(folder), inner);
  CloseHandle(inner);
  return itself && RemoveDirectoryA(path.c_str());
}

}  // namespace

HANDLE OpenFolder(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = CreateFileA(path, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  return new Folder{handle, path, FinalPathOf(handle)};
}

HANDLE OpenFolderFollowingLinks(const char* path) {
  HANDLE handle = CreateFileA(path, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  return new Folder{handle, path, FinalPathOf(handle)};
}

HANDLE OpenSubfolder(HANDLE folder, const char* name) {
  if (!IsEntryName(name)) return INVALID_HANDLE_VALUE;
  HANDLE inner = OpenFolder(PathOf(folder, name).c_str());
  // Under wine a Unix link put in the folder's place after the look at its name opens as its
  // target, a folder like any other but elsewhere.
  if (inner != INVALID_HANDLE_VALUE &&
      !IsEntryItself(*static_cast<Folder*>(folder), static_cast<Folder*>(inner)->handle)) {
    CloseFolder(inner);
    return INVALID_HANDLE_VALUE;
  }
  return inner;
}

BOOL CreateSubfolder(HANDLE folder, const char* name) {
  return IsEntryName(name) && CreateDirectoryA(PathOf(folder, name).c_str(), nullptr);
}

BOOL RemoveSubfolder(HANDLE folder, const char* name) {
  if (!IsEntryName(name)) return FALSE;
  const std::string path = PathOf(folder, name);
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && RemoveFolderItself(folder, path);
}

BOOL IsFolderAt(HANDLE folder, const char* path) {
  HANDLE named = CreateFileA(path, FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return FALSE;
  BY_HANDLE_FILE_INFORMATION a;
  BY_HANDLE_FILE_INFORMATION b;
  const BOOL same = GetFileInformationByHandle(static_cast<Folder*>(folder)->handle, &a) &&
                    GetFileInformationByHandle(named, &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                    a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(named);
  return same;
}

DWORD EntryAttributes(HANDLE folder, const char* name) {
  if (!IsEntryName(name)) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesA(PathOf(folder, name).c_str());
}

BOOL HoldsEntry(HANDLE folder, const char* name, HANDLE file) {
  if (!IsEntryName(name) || file == INVALID_HANDLE_VALUE || file == nullptr) return FALSE;
  // Attributes alone: they are read even from a file held unshared.
  HANDLE entry = CreateFileA(PathOf(folder, name).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (entry == INVALID_HANDLE_VALUE) return FALSE;
  BY_HANDLE_FILE_INFORMATION a;
  BY_HANDLE_FILE_INFORMATION b;
  const BOOL same = IsEntryItself(*static_cast<Folder*>(folder), entry) &&
                    GetFileInformationByHandle(entry, &a) && GetFileInformationByHandle(file, &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                    a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(entry);
  return same;
}

// The folder is held without sharing deletion, which keeps its path from being renamed or
// replaced: its path joined with the name names the entry inside it.
FILE* CreateNewEntry(HANDLE folder, const char* name, FileIdentity* id, bool* exists) {
  *exists = false;
  return IsEntryName(name) ? CreateNewFile(PathOf(folder, name).c_str(), id, exists) : nullptr;
}

BOOL DeleteOwnEntry(HANDLE folder, const char* name, const FileIdentity& id) {
  return IsEntryName(name) && DeleteOwnFile(PathOf(folder, name).c_str(), id);
}

BOOL CloseFolder(HANDLE handle) {
  Folder* folder = static_cast<Folder*>(handle);
  const BOOL closed = CloseHandle(folder->handle);
  delete folder;
  return closed;
}

HANDLE FindFirstEntry(HANDLE folder, WIN32_FIND_DATAA* entry) {
  return FindFirstFileA(PathOf(folder, "*").c_str(), entry);
}

HANDLE OpenEntry(HANDLE folder, const char* name, uint64_t* size, bool* busy) {
  if (busy != nullptr) *busy = false;
  if (!IsEntryName(name)) return INVALID_HANDLE_VALUE;
  // Sharing no writing, the open fails while ffmpeg still writes the file, and once it is open
  // nobody writes it until it is closed, or deleted through this very handle.
  HANDLE file =
      CreateFileA(PathOf(folder, name).c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (busy != nullptr) *busy = GetLastError() == ERROR_SHARING_VIOLATION;
    return INVALID_HANDLE_VALUE;
  }
  BY_HANDLE_FILE_INFORMATION info;
  // A second name (a hard link) is a file of somebody's elsewhere; ffmpeg makes each frame anew.
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
      info.nNumberOfLinks > 1 || !IsEntryItself(*static_cast<Folder*>(folder), file)) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  *size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return file;
}

BOOL DeleteOpenEntry(HANDLE, const char*, HANDLE file) {
  FILE_DISPOSITION_INFO gone = {TRUE};
  const BOOL deleted = SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone);
  CloseHandle(file);
  return deleted;
}

namespace {

// A watch: the folder opened once more, for reading its changes as they come.
struct Watch {
  HANDLE changes_of;  // the folder, opened for overlapped reads
  HANDLE folder;      // the held folder, for looking at what a name is
  OVERLAPPED read;
  bool reading;  // a read is under way, to be waited for before its buffer goes
  alignas(DWORD) char changes[65536];
};

// Returns whether a read of the folder's next changes is under way.
bool ReadChanges(Watch* watch) {
  ResetEvent(watch->read.hEvent);
  HANDLE event = watch->read.hEvent;
  watch->read = {};
  watch->read.hEvent = event;
  watch->reading =
      ReadDirectoryChangesW(watch->changes_of, watch->changes, sizeof watch->changes, FALSE,
                            FILE_NOTIFY_CHANGE_FILE_NAME, nullptr, &watch->read, nullptr);
  return watch->reading;
}

// Returns the UTF-8 spelling of the wide name of length bytes, "" when it has none.
std::string Utf8Of(const WCHAR* name, DWORD length) {
  const int wide = static_cast<int>(length / sizeof(WCHAR));
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, name, wide, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, name, wide, &utf8[0], bytes, nullptr, nullptr);
  return utf8;
}

}  // namespace

HANDLE WatchFolder(HANDLE handle, HANDLE) {
  Folder& folder = *static_cast<Folder*>(handle);
  // The held folder keeps its path from being renamed or replaced: the path names it.
  HANDLE changes_of =
      CreateFileA(folder.path.c_str(), FILE_LIST_DIRECTORY,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  if (changes_of == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION a;
  BY_HANDLE_FILE_INFORMATION b;
  Watch* watch = new Watch{changes_of, handle, {}, false, {}};
  watch->read.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!GetFileInformationByHandle(folder.handle, &a) ||
      !GetFileInformationByHandle(changes_of, &b) ||
      a.dwVolumeSerialNumber != b.dwVolumeSerialNumber || a.nFileIndexHigh != b.nFileIndexHigh ||
      a.nFileIndexLow != b.nFileIndexLow || watch->read.hEvent == nullptr || !ReadChanges(watch)) {
    CloseWatch(watch);
    return INVALID_HANDLE_VALUE;
  }
  return watch;
}

bool WaitForWrittenFiles(HANDLE handle, unsigned timeout_ms, std::vector<std::string>* names) {
  Watch* watch = static_cast<Watch*>(handle);
  if (WaitForSingleObject(watch->read.hEvent, timeout_ms) != WAIT_OBJECT_0) return true;
  DWORD got = 0;
  watch->reading = false;
  // Nothing read means more changes than the buffer holds: names were lost.
  if (!GetOverlappedResult(watch->changes_of, &watch->read, &got, FALSE) || got == 0) return false;
  for (DWORD at = 0;;) {
    const FILE_NOTIFY_INFORMATION* change =
        reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(watch->changes + at);
    if (change->Action == FILE_ACTION_ADDED || change->Action == FILE_ACTION_RENAMED_NEW_NAME) {
      const std::string name = Utf8Of(change->FileName, change->FileNameLength);
      const DWORD attributes = EntryAttributes(watch->folder, name.c_str());
      if (!name.empty() &&
          (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))) {
        names->push_back(name);
      }
    }
    if (change->NextEntryOffset == 0) break;
    at += change->NextEntryOffset;
  }
  return ReadChanges(watch);
}

void CloseWatch(HANDLE handle) {
  Watch* watch = static_cast<Watch*>(handle);
  if (watch->reading) {
    CancelIoEx(watch->changes_of, &watch->read);
    DWORD ignored = 0;
    GetOverlappedResult(watch->changes_of, &watch->read, &ignored, TRUE);
  }
  CloseHandle(watch->changes_of);
  if (watch->read.hEvent != nullptr) CloseHandle(watch->read.hEvent);
  delete watch;
}

BOOL DeleteEntry(HANDLE folder, const char* name) {
  if (!IsEntryName(name)) return FALSE;
  const std::string path = PathOf(folder, name);
  // Attributes of the entry itself; both calls remove a link or junction, never its target.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FALSE;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveFolderItself(folder, path);
  // A file goes through its own handle, and only once that is seen to be the entry itself.
  HANDLE file = CreateFileA(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  FILE_DISPOSITION_INFO gone = {TRUE};
  const BOOL deleted = IsEntryItself(*static_cast<Folder*>(folder), file) &&
                       SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone);
  CloseHandle(file);
  return deleted;
}
