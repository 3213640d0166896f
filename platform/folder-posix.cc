#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_attributes-posix.h"
#include "platform/folder.h"
#include "platform/path-posix.h"

namespace {

struct Listing {
  int folder = -1;  // each entry is looked up from the open folder, never by a path through it
  std::vector<std::string> names;
  size_t next = 0;
};

HANDLE HandleOf(int fd) {
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Returns whether the open folder is mounted in its place rather than made there: as a junction
// or mount point on Windows, what it holds is somebody else's.
bool IsMountedHere(int fd) {
  // The mount id tells a bind mount of the same file system too, where the kernel knows it.
  struct statx self;
  struct statx parent;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &self) == 0 &&
      statx(fd, "..", 0, STATX_MNT_ID, &parent) == 0 && (self.stx_mask & STATX_MNT_ID) &&
      (parent.stx_mask & STATX_MNT_ID)) {
    return self.stx_mnt_id != parent.stx_mnt_id;
  }
  struct stat self_stat;
  struct stat parent_stat;
  return fstat(fd, &self_stat) != 0 || fstatat(fd, "..", &parent_stat, 0) != 0 ||
         self_stat.st_dev != parent_stat.st_dev;
}

// Returns the folder open as fd, or INVALID_HANDLE_VALUE (fd closed) when it is mounted there.
HANDLE OurFolder(int fd) {
  if (fd >= 0 && IsMountedHere(fd)) {
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  return HandleOf(fd);
}

// Fills entry with the next name that can still be queried; false when none is left.
bool Deliver(Listing* listing, WIN32_FIND_DATAA* entry) {
  while (listing->next < listing->names.size()) {
    const std::string& name = listing->names[listing->next++];
    struct stat st;
    const DWORD attributes = AttributesAt(listing->folder, name.c_str(), &st);
    if (attributes == INVALID_FILE_ATTRIBUTES || name.size() >= sizeof entry->cFileName) continue;
    FillFindData(attributes, st, entry);
    std::memcpy(entry->cFileName, name.c_str(), name.size() + 1);
    return true;
  }
  return false;
}

}  // namespace

HANDLE OpenFolder(const char* path) {
  return OurFolder(open(ToPosixPath(path).c_str(), kFolderFlags));
}

HANDLE OpenFolderFollowingLinks(const char* path) {
  return HandleOf(open(ToPosixPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

HANDLE OpenSubfolder(HANDLE folder, const char* name) {
  return OurFolder(openat(FdOf(folder), name, kFolderFlags));
}

BOOL CreateSubfolder(HANDLE folder, const char* name) {
  return mkdirat(FdOf(folder), name, 0777) == 0;
}

BOOL RemoveSubfolder(HANDLE folder, const char* name) {
  return unlinkat(FdOf(folder), name, AT_REMOVEDIR) == 0;
}

BOOL IsFolderAt(HANDLE folder, const char* path) {
  struct stat held;
  struct stat named;
  return fstat(FdOf(folder), &held) == 0 && stat(ToPosixPath(path).c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

DWORD EntryAttributes(HANDLE folder, const char* name) {
  struct stat st;
  return AttributesAt(FdOf(folder), name, &st);
}

BOOL HoldsEntry(HANDLE folder, const char* name, HANDLE file) {
  struct stat entry;
  struct stat held;
  return fstatat(FdOf(folder), name, &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstat(FdOf(file), &held) == 0 && entry.st_dev == held.st_dev &&
         entry.st_ino == held.st_ino;
}

FILE* CreateNewEntry(HANDLE folder, const char* name, FileIdentity* id, bool* exists) {
  const int fd = openat(FdOf(folder), name,
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  *exists = fd < 0 && errno == EEXIST;
  if (fd < 0) return nullptr;
  struct stat st;
  FILE* stream = fstat(fd, &st) == 0 ? fdopen(fd, "wb") : nullptr;
  if (stream == nullptr) {
    // Made but of no use: it goes again, as nobody else knows of it yet.
    unlinkat(FdOf(folder), name, 0);
    close(fd);
    return nullptr;
  }
  *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return stream;
}

BOOL DeleteOwnEntry(HANDLE folder, const char* name, const FileIdentity& id) {
  struct stat st;
  return fstatat(FdOf(folder), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
         static_cast<uint64_t>(st.st_dev) == id.volume &&
         static_cast<uint64_t>(st.st_ino) == id.index && unlinkat(FdOf(folder), name, 0) == 0;
}

BOOL CloseFolder(HANDLE folder) { return close(FdOf(folder)) == 0; }

HANDLE FindFirstEntry(HANDLE folder, WIN32_FIND_DATAA* entry) {
  const int reading = fcntl(FdOf(folder), F_DUPFD_CLOEXEC, 0);
  DIR* dir = reading < 0 ? nullptr : fdopendir(reading);
  if (dir == nullptr) {
    if (reading >= 0) close(reading);
    return INVALID_HANDLE_VALUE;
  }
  // The copy shares its position with the held folder, which an earlier listing left at the end.
  rewinddir(dir);
  // Nothing is kept of a listing that runs out of memory: the clean-up lists the folder again.
  std::unique_ptr<Listing> listing;
  try {
    listing.reset(new Listing);
    while (const dirent* found = readdir(dir)) {
      if (std::strcmp(found->d_name, ".") != 0 && std::strcmp(found->d_name, "..") != 0) {
        listing->names.push_back(found->d_name);
      }
    }
    closedir(dir);
    dir = nullptr;
    std::sort(listing->names.begin(), listing->names.end());
    listing->names.insert(listing->names.begin(), {".", ".."});
  } catch (...) {
    if (dir != nullptr) closedir(dir);
    throw;
  }
  listing->folder = fcntl(FdOf(folder), F_DUPFD_CLOEXEC, 0);
  if (listing->folder < 0 || !Deliver(listing.get(), entry)) {
    FindClose(listing.release());
    return INVALID_HANDLE_VALUE;
  }
  return listing.release();
}

BOOL FindNextFileA(HANDLE listing, WIN32_FIND_DATAA* entry) {
  return Deliver(static_cast<Listing*>(listing), entry);
}

BOOL FindClose(HANDLE handle) {
  Listing* listing = static_cast<Listing*>(handle);
  if (listing->folder >= 0) close(listing->folder);
  delete listing;
  return TRUE;
}

HANDLE OpenEntry(HANDLE folder, const char* name, uint64_t* size, bool* busy) {
  if (busy != nullptr) *busy = false;
  // No Windows name holds a backslash, and here it would read as a separator nowhere else.
  if (std::strchr(name, '\\') != nullptr) return INVALID_HANDLE_VALUE;
  // Not blocking, so that a FIFO is refused rather than waited on; a regular file's reads ignore
  // the flag, so it can stay.
  const int fd = openat(FdOf(folder), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  struct stat st;
  // A second name is a file of somebody's elsewhere; ffmpeg makes each frame anew, with one name.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return HandleOf(fd);
}

BOOL DeleteOpenEntry(HANDLE folder, const char* name, HANDLE file) {
  // By name, as POSIX unlinks nothing through a descriptor: whatever another program put under
  // that name since is in the held scratch folder, whose entries all go at the end anyway.
  close(FdOf(file));
  return unlinkat(FdOf(folder), name, 0) == 0;
}

HANDLE WatchFolder(HANDLE folder, HANDLE parent) {
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0) return INVALID_HANDLE_VALUE;
  // Each held folder itself, through its own entry, whatever its path leads to now.
  const auto add = [&](HANDLE held, uint32_t mask) {
    const std::string self = "/proc/self/fd/" + std::to_string(FdOf(held));
    return inotify_add_watch(watch, self.c_str(),
                             mask | IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR);
  };
  if (add(folder, IN_CLOSE_WRITE | IN_MOVED_TO) < 0 || add(parent, 0) < 0) {
    close(watch);
    return INVALID_HANDLE_VALUE;
  }
  return HandleOf(watch);
}

bool WaitForWrittenFiles(HANDLE watch, unsigned timeout_ms, std::vector<std::string>* names) {
  pollfd ready = {FdOf(watch), POLLIN, 0};
  if (poll(&ready, 1, static_cast<int>(timeout_ms)) <= 0) return true;
  alignas(inotify_event) char events[65536];
  std::vector<std::string> found;
  for (;;) {
    const ssize_t got = read(FdOf(watch), events, sizeof events);
    if (got < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (got < 0) {
      names->insert(names->end(), found.begin(), found.end());
      return true;
    }
    for (ssize_t at = 0; at < got;) {
      const inotify_event* event = reinterpret_cast<const inotify_event*>(events + at);
      // An overflowed queue has lost names; a folder moved, removed or unmounted holds files
      // that are anybody's from then on.
      if (event->mask & (IN_Q_OVERFLOW | IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED | IN_UNMOUNT)) {
        return false;
      }
      if (event->len > 0 && !(event->mask & IN_ISDIR)) found.push_back(event->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    // Room was left for more: the queue is empty, or what came since is for the next wait.
    if (got < static_cast<ssize_t>(sizeof events - sizeof(inotify_event) - NAME_MAX - 1)) {
      names->insert(names->end(), found.begin(), found.end());
      return true;
    }
  }
}

void CloseWatch(HANDLE watch) { close(FdOf(watch)); }

BOOL DeleteEntry(HANDLE folder, const char* name) {
  // A read-only name goes too, unlike on Windows: kept, it could be a second name of a user's file
  // that ffmpeg, run as root, would write through. Removing a name loses no file. A file, the
  // usual entry, goes in one call; a folder is refused by it and goes by the second.
  if (unlinkat(FdOf(folder), name, 0) == 0) return TRUE;
  return (errno == EISDIR || errno == EPERM) && unlinkat(FdOf(folder), name, AT_REMOVEDIR) == 0;
}
