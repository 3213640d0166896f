/* fseeko and ftello take a 64-bit off_t where _FILE_OFFSET_BITS is 64. */
#define _POSIX_C_SOURCE 200809L
#define _FILE_OFFSET_BITS 64

#include "file_seek.h"

#include <sys/types.h>

int player_seek(FILE *file, uint64_t position) { return fseeko(file, (off_t)position, SEEK_SET); }

int64_t player_file_size(FILE *file) {
  if (fseeko(file, 0, SEEK_END) != 0) return -1;
  return (int64_t)ftello(file);
}
