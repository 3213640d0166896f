/* Compiled as C99 and as C++17 with every warning that matters: the header alone, used fully. */
#include <framepack/reader.h>

static size_t read_nothing(void *source, uint64_t position, void *buffer, size_t size) {
  (void)source;
  (void)position;
  (void)buffer;
  (void)size;
  return 0;
}

int main(void) {
  framepack_reader reader;
  framepack_frame frame;
  int result = framepack_open(&reader, read_nothing, &reader, 4);
  while (result >= 0 && (result = framepack_next(&reader, &frame)) == 1) {
  }
  return framepack_error(result)[0] == '\0' || framepack_count(&reader) != 0;
}
