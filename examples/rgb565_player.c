/* A player of frame packs for a small screen, to start a device's player from.
 *
 * It reads the pack through framepack_read_fn from one 512-byte sector buffer, as from an SD
 * card, checks the whole pack and notes where each frame starts before it shows anything, then
 * decodes each frame with libjpeg-turbo's TurboJPEG API into an RGB565 screen buffer. It
 * allocates nothing of its own: every buffer is static, sized by the screen and by the largest
 * frame it takes. Here the card is a file and the screen is not shown: each frame shown is listed
 * as framepack-inspect lists it, and the last screen can be written to a file.
 *
 * Build it for the picture framepack-inspect reports (Debian: libturbojpeg0-dev):
 *
 * cc -std=c99 -I PREFIX/include -DSCREEN_WIDTH=240 -DSCREEN_HEIGHT=240 rgb565_player.c -lturbojpeg
 *
 * usage: rgb565_player PACK [SCREEN]
 *
 * SCREEN gets the last frame's screen, 16-bit little-endian RGB565 pixels row by row, which
 * ffplay shows: ffplay -f rawvideo -pixel_format rgb565le -video_size 240x240 SCREEN. The exit
 * status is 0 once every frame was shown, 1 for a pack it cannot play, with one line saying why.
 */

/* POSIX: before any #include, so that off_t is 64 bits and fseeko is declared. */
#define _POSIX_C_SOURCE 200809L
#define _FILE_OFFSET_BITS 64

#include <framepack/reader.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <turbojpeg.h>

#ifndef SCREEN_WIDTH
#define SCREEN_WIDTH 240
#endif
#ifndef SCREEN_HEIGHT
#define SCREEN_HEIGHT 240
#endif
/* The largest frame it reads: framepack-inspect's "frame sizes: ... to N bytes" tells a pack's. */
#ifndef MAX_FRAME_SIZE
#define MAX_FRAME_SIZE (64 * 1024)
#endif
/* The most frames it plays: 4 bytes of index each. */
#ifndef MAX_FRAMES
#define MAX_FRAMES 4096
#endif
#define SECTOR_SIZE 512

/* The storage: read a sector at a time into one buffer, as an SD card's driver reads it. */
struct card {
  FILE *file;
  uint64_t size;
  uint64_t sector; /* the sector the buffer holds */
  int loaded;      /* whether it holds one */
  unsigned char buffer[SECTOR_SIZE];
};

static struct card card;
static uint32_t frame_start[MAX_FRAMES];
static unsigned char jpeg[MAX_FRAME_SIZE];
/* TurboJPEG decodes to 8-bit RGB; a device short of memory would use libjpeg-turbo's libjpeg
   API instead, which decodes a row at a time straight into RGB565 (JCS_RGB565). */
static unsigned char rgb[SCREEN_WIDTH * SCREEN_HEIGHT * 3];
static uint16_t screen[SCREEN_WIDTH * SCREEN_HEIGHT];

/* Returns whether sector was read into the card's buffer; on a device, the driver's read. The
   last sector of the file is read short, and the rest of the buffer is never handed out. */
static int load_sector(struct card *c, uint64_t sector) {
  const uint64_t at = sector * SECTOR_SIZE;
  const size_t want = c->size - at < SECTOR_SIZE ? (size_t)(c->size - at) : SECTOR_SIZE;
  c->loaded = 0;
  if (fseeko(c->file, (off_t)at, SEEK_SET) != 0 || fread(c->buffer, 1, want, c->file) != want) {
    return 0;
  }
  c->sector = sector;
  c->loaded = 1;
  return 1;
}

/* The reader's callback: size bytes at position, through the sector buffer. Returns how many it
   read. */
static size_t read_card(void *source, uint64_t position, void *buffer, size_t size) {
  struct card *c = (struct card *)source;
  unsigned char *out = (unsigned char *)buffer;
  size_t done = 0;
  while (done < size && position + done < c->size) {
    const uint64_t at = position + done;
    const size_t offset = (size_t)(at % SECTOR_SIZE);
    size_t take = SECTOR_SIZE - offset;
    if ((!c->loaded || c->sector != at / SECTOR_SIZE) && !load_sector(c, at / SECTOR_SIZE)) break;
    if (take > size - done) take = size - done;
    if (take > c->size - at) take = (size_t)(c->size - at);
    memcpy(out + done, c->buffer + offset, take);
    done += take;
  }
  return done;
}

/* Checks the whole pack, reading 8 bytes a frame, and notes where each frame starts. Returns 0
   for a sound pack with its frame count in *count, a negative code for one that is not, 1 for a
   sound one of more frames than MAX_FRAMES. */
static int index_pack(uint32_t *count) {
  framepack_reader reader;
  framepack_frame frame;
  int result = framepack_open(&reader, read_card, &card, card.size);
  while (result >= 0 && (result = framepack_next(&reader, &frame)) == 1) {
    if (frame.index < MAX_FRAMES) frame_start[frame.index] = (uint32_t)frame.position;
  }
  *count = framepack_count(&reader);
  return result == 0 && *count > MAX_FRAMES ? 1 : result;
}

/* Returns the RGB565 value of an 8-bit red, green and blue. */
static uint16_t rgb565(const unsigned char *pixel) {
  return (uint16_t)(((pixel[0] >> 3) << 11) | ((pixel[1] >> 2) << 5) | (pixel[2] >> 3));
}

/* Returns NULL once frame i, of size bytes at start, is decoded into the screen buffer, or what
   kept it from the screen. */
static const char *show_frame(tjhandle decoder, uint32_t start, uint32_t size) {
  static char why[160];
  int width, height, sampling, colours;
  size_t i;
  if (size > MAX_FRAME_SIZE) return "it is larger than the player's frame buffer (MAX_FRAME_SIZE)";
  if (read_card(&card, start, jpeg, size) != size) return "it cannot be read";
  if (tjDecompressHeader3(decoder, jpeg, size, &width, &height, &sampling, &colours) != 0) {
    snprintf(why, sizeof why, "it cannot be decoded: %s", tjGetErrorStr2(decoder));
    return why;
  }
  if (width != SCREEN_WIDTH || height != SCREEN_HEIGHT) {
    snprintf(why, sizeof why, "its picture is %dx%d, the screen %dx%d", width, height, SCREEN_WIDTH,
             SCREEN_HEIGHT);
    return why;
  }
  /* A warning leaves a picture that can be shown; an error does not. */
  if (tjDecompress2(decoder, jpeg, size, rgb, SCREEN_WIDTH, 0, SCREEN_HEIGHT, TJPF_RGB, 0) != 0 &&
      tjGetErrorCode(decoder) != TJERR_WARNING) {
    snprintf(why, sizeof why, "it cannot be decoded: %s", tjGetErrorStr2(decoder));
    return why;
  }
  for (i = 0; i < (size_t)SCREEN_WIDTH * SCREEN_HEIGHT; ++i) screen[i] = rgb565(rgb + 3 * i);
  /* A device sends the screen buffer to its display here, and waits for the next frame's time. */
  return NULL;
}

/* Returns whether the screen was written to the file named, little-endian whatever the system. */
static int save_screen(const char *name) {
  unsigned char pixel[2];
  size_t i;
  int written;
  FILE *file = fopen(name, "wb");
  if (file == NULL) return 0;
  for (i = 0; i < (size_t)SCREEN_WIDTH * SCREEN_HEIGHT; ++i) {
    pixel[0] = (unsigned char)(screen[i] & 0xFF);
    pixel[1] = (unsigned char)(screen[i] >> 8);
    if (fwrite(pixel, 1, 2, file) != 2) break;
  }
  written = i == (size_t)SCREEN_WIDTH * SCREEN_HEIGHT;
  return fclose(file) == 0 && written;
}

/* Returns 0 once every frame of the pack was shown once, 1 otherwise. */
static int play(const char *name, const char *screen_name) {
  const off_t size = fseeko(card.file, 0, SEEK_END) == 0 ? ftello(card.file) : -1;
  tjhandle decoder;
  uint32_t count = 0;
  uint32_t i;
  int result;
  /* The whole pack is checked before anything of it is shown. */
  card.size = size < 0 ? 0 : (uint64_t)size;
  result = size < 0 ? FRAMEPACK_READ_FAILED : index_pack(&count);
  if (result < 0) {
    fprintf(stderr, "%s: not a sound frame pack: %s\n", name, framepack_error(result));
    return 1;
  }
  if (result == 1) {
    fprintf(stderr, "%s: more frames than the player takes (MAX_FRAMES)\n", name);
    return 1;
  }
  decoder = tjInitDecompress();
  if (decoder == NULL) {
    fprintf(stderr, "%s: no JPEG decoder: %s\n", name, tjGetErrorStr2(NULL));
    return 1;
  }
  printf("frames: %lu\n", (unsigned long)count);
  for (i = 0; i < count; ++i) {
    /* A frame's size: up to the next record's 8-byte header, or to the end of the pack. */
    const uint32_t end = i + 1 < count ? frame_start[i + 1] - 8 : (uint32_t)card.size;
    const char *why = show_frame(decoder, frame_start[i], end - frame_start[i]);
    if (why != NULL) {
      fprintf(stderr, "%s: frame %lu cannot be shown: %s\n", name, (unsigned long)i + 1, why);
      tjDestroy(decoder);
      return 1;
    }
    printf("frame %lu: offset %lu, size %lu\n", (unsigned long)i + 1,
           (unsigned long)frame_start[i] - 8, (unsigned long)(end - frame_start[i]));
  }
  tjDestroy(decoder);
  if (screen_name != NULL && count > 0 && !save_screen(screen_name)) {
    fprintf(stderr, "%s: cannot write the screen\n", screen_name);
    return 1;
  }
  return 0;
}

int main(int argc, char **argv) {
  int status;
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: rgb565_player PACK [SCREEN]\n");
    return 1;
  }
  card.file = fopen(argv[1], "rb");
  if (card.file == NULL) {
    fprintf(stderr, "Unable to open: %s\n", argv[1]);
    return 1;
  }
  status = play(argv[1], argc == 3 ? argv[2] : NULL);
  fclose(card.file);
  return status;
}
