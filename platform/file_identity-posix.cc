#include <sys/stat.h>

#include "platform/file_attributes-posix.h"
#include "platform/file_identity.h"

// A FIFO or socket has a name of its own here (/dev/stdout on a pipe, say), so it is compared too.
// A block device holds what is written to it, as a file does, and may have more than one node.
bool MayBeOneFile(HANDLE stream, HANDLE file) {
  struct stat device;
  if (fstat(FdOf(stream), &device) == 0 && S_ISBLK(device.st_mode)) {
    struct stat other;
    return fstat(FdOf(file), &other) == 0 && S_ISBLK(other.st_mode) &&
           other.st_rdev == device.st_rdev;
  }
  if (GetFileType(stream) == FILE_TYPE_CHAR) return false;
  BY_HANDLE_FILE_INFORMATION written;
  BY_HANDLE_FILE_INFORMATION named;
  if (!GetFileInformationByHandle(stream, &written)) return GetFileType(stream) == FILE_TYPE_DISK;
  return GetFileInformationByHandle(file, &named) &&
         written.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
         written.nFileIndexHigh == named.nFileIndexHigh &&
         written.nFileIndexLow == named.nFileIndexLow;
}
