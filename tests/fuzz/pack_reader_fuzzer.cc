// Fuzzes the pack reader through a memory callback: any bytes are judged without harm, it never
// reads outside the file or more than it needs, and what it calls sound is.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framepack/reader.h"

namespace {

struct Memory {
  const uint8_t* data;
  size_t size;
  uint64_t bytes_read;
};

size_t ReadMemory(void* source, uint64_t position, void* buffer, size_t size) {
  Memory* memory = static_cast<Memory*>(source);
  if (position > memory->size || size > memory->size - position) std::abort();
  std::memcpy(buffer, memory->data + position, size);
  memory->bytes_read += size;
  return size;
}

uint32_t U32At(const uint8_t* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Memory memory = {data, size, 0};
  framepack_reader reader;
  framepack_frame frame;
  int result = framepack_open(&reader, ReadMemory, &memory, size);
  uint64_t position = 4;
  uint32_t given = 0;
  while (result >= 0 && (result = framepack_next(&reader, &frame)) == 1) {
    // Each frame follows its record header, which carries that header's own offset.
    if (frame.index != given || frame.position != position + 8) std::abort();
    if (U32At(data + position) != frame.size || U32At(data + position + 4) != position) {
      std::abort();
    }
    if (frame.position + frame.size > size) std::abort();
    position = frame.position + frame.size;
    ++given;
  }
  if (memory.bytes_read > 4 + 8 * uint64_t{given} + 8) std::abort();
  if (framepack_next(&reader, &frame) != result) std::abort();
  if (result == 0) {
    // Sound: exactly the counted records, back to back, up to the end of the file.
    if (position != size || U32At(data) != given || memory.bytes_read != 4 + 8 * uint64_t{given}) {
      std::abort();
    }
  } else if (result > 0 || std::strcmp(framepack_error(result), framepack_error(-1000)) == 0) {
    std::abort();
  }
  return 0;
}
