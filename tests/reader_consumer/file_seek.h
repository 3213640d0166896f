/* 64-bit positions in a FILE*, which plain fseek and ftell cannot reach past 2 GiB everywhere. */
#ifndef PLAYER_FILE_SEEK_H_
#define PLAYER_FILE_SEEK_H_

#include <stdint.h>
#include <stdio.h>

/* Returns 0 once file is at position, otherwise nonzero. */
int player_seek(FILE *file, uint64_t position);
/* Returns the size of file in bytes, or -1; the position is then anywhere. */
int64_t player_file_size(FILE *file);

#endif
