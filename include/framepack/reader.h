/* framepack/reader.h: reads a frame pack, as framepack writes it, through a callback.
 *
 * A pack is a frame count, then one record per frame, back to back: the frame's size, the
 * record's own offset from the start of the file, then the frame's JPEG bytes. Every number is
 * an unsigned 32-bit little-endian integer; a pack never exceeds 4 GiB.
 *
 * C99 and C++ alike; nothing is allocated, printed or linked. The reader reads 4 bytes when it
 * opens a pack and 8 bytes per record; the frames' own bytes are the caller's to read.
 *
 *   framepack_reader reader;
 *   framepack_frame frame;
 *   int result = framepack_open(&reader, read, source, file_size);
 *   while (result >= 0 && (result = framepack_next(&reader, &frame)) == 1) {
 *     ... read frame.size bytes at frame.position and show them ...
 *   }
 *   if (result < 0) ... framepack_error(result) tells what is wrong with the pack ...
 */
#ifndef FRAMEPACK_READER_H_
#define FRAMEPACK_READER_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads size bytes at position of source into buffer; returns how many it read (any number
 * short of size counts as a failure). */
typedef size_t (*framepack_read_fn)(void *source, uint64_t position, void *buffer, size_t size);

/* The codes framepack_open and framepack_next return: 0 and 1 for sound, negative for broken. */
enum {
  FRAMEPACK_FRAME = 1,            /* framepack_next: a frame was given */
  FRAMEPACK_SOUND = 0,            /* no fault: open succeeded, or every frame was given */
  FRAMEPACK_TOO_SHORT = -1,       /* the file is shorter than a frame count */
  FRAMEPACK_TOO_LARGE = -2,       /* the file is 4 GiB or more, larger than a pack can be */
  FRAMEPACK_READ_FAILED = -3,     /* the callback gave fewer bytes than asked for */
  FRAMEPACK_MISSING_RECORDS = -4, /* the file ends before the counted records do */
  FRAMEPACK_HEADER_PAST_END = -5, /* a record's header runs past the end of the file */
  FRAMEPACK_FRAME_PAST_END = -6,  /* a record's frame runs past the end of the file */
  FRAMEPACK_WRONG_OFFSET = -7,    /* a record does not carry its own offset */
  FRAMEPACK_BYTES_AFTER_LAST = -8 /* bytes follow the last counted record */
};

/* The reader's state. A caller reads the fields, for a message say, and never writes them. */
typedef struct framepack_reader {
  framepack_read_fn read;
  void *source;
  uint64_t file_size;
  uint64_t position;      /* where the next record starts */
  uint32_t count;         /* the frame count the pack begins with */
  uint32_t index;         /* how many records were given */
  uint32_t record_size;   /* the frame size of the last record header read */
  uint32_t record_offset; /* the offset that header carries */
  int state;              /* 1 while records are due, else what framepack_next returns */
} framepack_reader;

typedef struct framepack_frame {
  uint32_t index;    /* 0 for the first frame */
  uint64_t position; /* where the frame's JPEG bytes start in the file */
  uint32_t size;     /* how many bytes they are */
} framepack_frame;

static inline uint32_t framepack_u32_(const unsigned char *bytes) {
  uint32_t value = bytes[3];
  value = (value << 8) | bytes[2];
  value = (value << 8) | bytes[1];
  return (value << 8) | bytes[0];
}

/* Returns 0 with the pack's count read, or a negative code for a file that cannot be a pack. */
static inline int framepack_open(framepack_reader *reader, framepack_read_fn read, void *source,
                                 uint64_t file_size) {
  unsigned char bytes[4];
  reader->read = read;
  reader->source = source;
  reader->file_size = file_size;
  reader->position = 4;
  reader->count = 0;
  reader->index = 0;
  reader->record_size = 0;
  reader->record_offset = 0;
  if (file_size < 4) {
    reader->state = FRAMEPACK_TOO_SHORT;
  } else if (file_size > 0xFFFFFFFFu) {
    reader->state = FRAMEPACK_TOO_LARGE;
  } else if (read(source, 0, bytes, 4) != 4) {
    reader->state = FRAMEPACK_READ_FAILED;
  } else {
    reader->count = framepack_u32_(bytes);
    reader->state = FRAMEPACK_FRAME;
    return 0;
  }
  return reader->state;
}

/* Returns the frame count the pack begins with; 0 after a failed open. */
static inline uint32_t framepack_count(const framepack_reader *reader) { return reader->count; }

/* Returns 1 with frame filled for the next record; 0 once every counted record was given and the
 * file ends right after the last, which means the whole pack is sound; a negative code as soon as
 * the pack is found broken. Once it returned 0 or a negative code, it returns that again. */
static inline int framepack_next(framepack_reader *reader, framepack_frame *frame) {
  unsigned char bytes[8];
  uint64_t body;
  if (reader->state != FRAMEPACK_FRAME) return reader->state;
  if (reader->index == reader->count) {
    reader->state =
        reader->position == reader->file_size ? FRAMEPACK_SOUND : FRAMEPACK_BYTES_AFTER_LAST;
    return reader->state;
  }
  if (reader->position == reader->file_size) {
    reader->state = FRAMEPACK_MISSING_RECORDS;
    return reader->state;
  }
  if (reader->file_size - reader->position < 8) {
    reader->state = FRAMEPACK_HEADER_PAST_END;
    return reader->state;
  }
  if (reader->read(reader->source, reader->position, bytes, 8) != 8) {
    reader->state = FRAMEPACK_READ_FAILED;
    return reader->state;
  }
  reader->record_size = framepack_u32_(bytes);
  reader->record_offset = framepack_u32_(bytes + 4);
  if (reader->record_offset != reader->position) {
    reader->state = FRAMEPACK_WRONG_OFFSET;
    return reader->state;
  }
  body = reader->position + 8;
  if (reader->file_size - body < reader->record_size) {
    reader->state = FRAMEPACK_FRAME_PAST_END;
    return reader->state;
  }
  frame->index = reader->index;
  frame->position = body;
  frame->size = reader->record_size;
  reader->index += 1;
  reader->position = body + reader->record_size;
  return FRAMEPACK_FRAME;
}

/* Returns a short English text for what framepack_open or framepack_next returned. */
static inline const char *framepack_error(int code) {
  switch (code) {
    case FRAMEPACK_FRAME:
      return "a frame follows";
    case FRAMEPACK_SOUND:
      return "no fault: the pack is sound";
    case FRAMEPACK_TOO_SHORT:
      return "the file is shorter than a frame count";
    case FRAMEPACK_TOO_LARGE:
      return "the file is 4 GiB or more, too large for a pack";
    case FRAMEPACK_READ_FAILED:
      return "the file could not be read";
    case FRAMEPACK_MISSING_RECORDS:
      return "the file holds fewer records than counted";
    case FRAMEPACK_HEADER_PAST_END:
      return "a record header runs past the end of the file";
    case FRAMEPACK_FRAME_PAST_END:
      return "a frame runs past the end of the file";
    case FRAMEPACK_WRONG_OFFSET:
      return "a record does not carry its own offset";
    case FRAMEPACK_BYTES_AFTER_LAST:
      return "bytes follow the last counted record";
    default:
      return "unknown code";
  }
}

#ifdef __cplusplus
}
#endif

#endif /* FRAMEPACK_READER_H_ */
