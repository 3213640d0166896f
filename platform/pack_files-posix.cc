#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/pack_files.h"
#include "platform/path-posix.h"

FILE* OpenRegularFile(const char* path, bool* not_regular) {
  *not_regular = false;
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  const int fd = open(ToPosixPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  const bool known = fstat(fd, &st) == 0;
  *not_regular = known && !S_ISREG(st.st_mode);
  const int flags = fcntl(fd, F_GETFL);
  FILE* stream =
      known && !*not_regular && flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0
          ? fdopen(fd, "rb")
          : nullptr;
  if (stream == nullptr) close(fd);
  return stream;
}

FILE* CreateNewFile(const char* path, FileIdentity* id, bool* exists) {
  const int fd = open(ToPosixPath(path).c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  *exists = fd < 0 && errno == EEXIST;
  if (fd < 0) return nullptr;
  struct stat st;
  FILE* stream = fstat(fd, &st) == 0 ? fdopen(fd, "wb") : nullptr;
  if (stream == nullptr) {
    // Made but of no use: it goes again, as nobody else knows of it yet.
    unlink(ToPosixPath(path).c_str());
    close(fd);
    return nullptr;
  }
  *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return stream;
}

bool IdentityOfOpenFile(FILE* stream, FileIdentity* id) {
  struct stat st;
  if (fstat(fileno(stream), &st) != 0) return false;
  *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

bool DeleteOwnFile(const char* path, const FileIdentity& id) {
  const std::string posix = ToPosixPath(path);
  const size_t cut = posix.rfind('/');
  const std::string folder_path = cut == std::string::npos ? "."
                                  : cut == 0               ? "/"
                                                           : posix.substr(0, cut);
  const std::string name = cut == std::string::npos ? posix : posix.substr(cut + 1);
  // The name is looked at and removed inside one folder held open: should a folder on the path be
  // swapped for a link meanwhile, the folder held is still the one looked into.
  const int folder = open(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  struct stat st;
  const bool deleted = fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_dev) == id.volume &&
                       static_cast<uint64_t>(st.st_ino) == id.index &&
                       unlinkat(folder, name.c_str(), 0) == 0;
  close(folder);
  return deleted;
}
