#include "platform/file_identity.h"

// A FIFO or socket has a name of its own here (/dev/stdout on a pipe, say), so it is compared too.
bool MayBeOneFile(HANDLE stream, HANDLE file) {
  if (GetFileType(stream) == FILE_TYPE_CHAR) return false;
  BY_HANDLE_FILE_INFORMATION written;
  BY_HANDLE_FILE_INFORMATION named;
  if (!GetFileInformationByHandle(stream, &written)) return GetFileType(stream) == FILE_TYPE_DISK;
  return GetFileInformationByHandle(file, &named) &&
         written.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
         written.nFileIndexHigh == named.nFileIndexHigh &&
         written.nFileIndexLow == named.nFileIndexLow;
}
