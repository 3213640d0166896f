/* A player of frame packs, as small as one gets: it reads each frame's JPEG bytes through the
 * framepack reader and lists the frames as framepack-inspect does.
 * usage: player PACK */
#include <framepack/reader.h>
#include <stdio.h>

#include "file_seek.h"

/* The reader's callback for a FILE*: size bytes at position. */
static size_t read_file(void *source, uint64_t position, void *buffer, size_t size) {
  FILE *file = (FILE *)source;
  if (player_seek(file, position) != 0) return 0;
  return fread(buffer, 1, size, file);
}

/* Returns whether the frame's bytes were read, a piece at a time, and start as a JPEG does. */
static int show_frame(FILE *file, const framepack_frame *frame) {
  unsigned char piece[4096];
  uint32_t done = 0;
  int jpeg = 0;
  while (done < frame->size) {
    const size_t want = frame->size - done < sizeof piece ? frame->size - done : sizeof piece;
    if (read_file(file, frame->position + done, piece, want) != want) return 0;
    if (done == 0) jpeg = want >= 2 && piece[0] == 0xFF && piece[1] == 0xD8;
    done += (uint32_t)want;
  }
  return jpeg;
}

int main(int argc, char **argv) {
  FILE *file;
  int64_t size;
  framepack_reader reader;
  framepack_frame frame;
  int result;
  if (argc != 2) {
    fprintf(stderr, "usage: player PACK\n");
    return 2;
  }
  file = fopen(argv[1], "rb");
  if (file == NULL) {
    fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  size = player_file_size(file);
  result =
      size < 0 ? FRAMEPACK_READ_FAILED : framepack_open(&reader, read_file, file, (uint64_t)size);
  if (result == 0) printf("frames: %lu\n", (unsigned long)framepack_count(&reader));
  while (result >= 0 && (result = framepack_next(&reader, &frame)) == 1) {
    if (!show_frame(file, &frame)) {
      fprintf(stderr, "%s: frame %lu is no JPEG image\n", argv[1], (unsigned long)frame.index + 1);
      fclose(file);
      return 1;
    }
    printf("frame %lu: offset %lu, size %lu\n", (unsigned long)frame.index + 1,
           (unsigned long)(frame.position - 8), (unsigned long)frame.size);
  }
  fclose(file);
  /* A broken pack: whatever was shown of it may be wrong, so stop and say why. */
  if (result < 0) {
    fprintf(stderr, "%s: not a sound frame pack: %s\n", argv[1], framepack_error(result));
    return 1;
  }
  return 0;
}
