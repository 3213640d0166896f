#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/file_attributes-posix.h"
#include "platform/output_head.h"

DWORD OutputAccess() { return GENERIC_WRITE; }

bool ReadOutputHead(HANDLE output, unsigned char* head, size_t size, size_t* got) {
  // The open file's own entry, which stays that file however its name is moved or replaced.
  const std::string self = "/proc/self/fd/" + std::to_string(FdOf(output));
  const int fd = open(self.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  *got = 0;
  ssize_t read = 1;
  while (*got < size && read != 0) {
    read = pread(fd, head + *got, size - *got, static_cast<off_t>(*got));
    if (read < 0 && errno != EINTR) break;
    if (read > 0) *got += static_cast<size_t>(read);
  }
  close(fd);
  return read >= 0;
}
