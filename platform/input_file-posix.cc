#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "platform/input_file.h"

std::string InputFileName(const char* path) {
  std::string name(path);
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

HANDLE OpenInputFile(const char* path) {
  // Not through the layer's paths, which take ".." by spelling: ffmpeg opens the name with the
  // kernel. A path handle needs no right to read, and waits for no writer of a FIFO.
  const int fd = open(InputFileName(path).c_str(), O_PATH | O_CLOEXEC);
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}
