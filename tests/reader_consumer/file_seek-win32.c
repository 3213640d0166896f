/* The Microsoft C run time's own 64-bit seek and tell. */
#include "file_seek.h"

int player_seek(FILE *file, uint64_t position) {
  return _fseeki64(file, (__int64)position, SEEK_SET);
}

int64_t player_file_size(FILE *file) {
  if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
  return _ftelli64(file);
}
