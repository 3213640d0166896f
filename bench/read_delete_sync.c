/* The floor under framepack's packing stage, in plain C: list a folder, read every file whole in
 * frame order, append it to one output in gathered writes, delete it, and sync the output.
 *   read_delete_sync FOLDER OUTPUT
 *   read_delete_sync --make FOLDER COUNT   make COUNT files of 100 bytes named frame%05d.jpg,
 *                                          each a whole JPEG image */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kGather = 1 << 20 };

/* Frame order: a longer number comes later, equal lengths compare as bytes. */
static int by_frame(const void* a, const void* b) {
  const char* x = *(const char* const*)a;
  const char* y = *(const char* const*)b;
  const size_t lx = strlen(x), ly = strlen(y);
  return lx != ly ? (lx < ly ? -1 : 1) : strcmp(x, y);
}

static int make(const char* folder, long count) {
  if (mkdir(folder, 0755) != 0) return 1;
  /* A whole JPEG image, as framepack packs only such frames: SOI, a frame header, a scan header,
   * scan data, EOI. */
  static const char head[] = "\xFF\xD8\xFF\xC0\x00\x0B\x08\x00\x10\x00\x10\x01\x01\x11\x00"
                             "\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00";
  char body[100];
  memset(body, 'x', sizeof body);
  memcpy(body, head, sizeof head - 1);
  memcpy(body + sizeof body - 2, "\xFF\xD9", 2);
  for (long i = 1; i <= count; ++i) {
    char path[4096];
    snprintf(path, sizeof path, "%s/frame%05ld.jpg", folder, i);
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, body, sizeof body) != (ssize_t)sizeof body || close(fd) != 0) return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "--make") == 0) return make(argv[2], atol(argv[3]));
  if (argc != 3) return 2;
  const int folder = open(argv[1], O_RDONLY | O_DIRECTORY);
  DIR* dir = folder < 0 ? NULL : fdopendir(dup(folder));
  if (dir == NULL) return 1;
  size_t count = 0, room = 1024;
  char** names = malloc(room * sizeof *names);
  for (struct dirent* entry; (entry = readdir(dir)) != NULL;) {
    if (entry->d_name[0] == '.') continue;
    if (count == room) names = realloc(names, (room *= 2) * sizeof *names);
    names[count++] = strdup(entry->d_name);
  }
  closedir(dir);
  qsort(names, count, sizeof *names, by_frame);
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char* gather = malloc(kGather);
  size_t pending = 0;
  for (size_t i = 0; i < count; ++i) {
    const int fd = openat(folder, names[i], O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return 1;
    char* body = malloc((size_t)st.st_size + 1);
    if (read(fd, body, (size_t)st.st_size) != st.st_size) return 1;
    close(fd);
    if (pending + (size_t)st.st_size > kGather) {
      if (write(out, gather, pending) != (ssize_t)pending) return 1;
      pending = 0;
    }
    memcpy(gather + pending, body, (size_t)st.st_size);
    pending += (size_t)st.st_size;
    free(body);
    unlinkat(folder, names[i], 0);
  }
  if (write(out, gather, pending) != (ssize_t)pending || fsync(out) != 0) return 1;
  return close(out) == 0 ? 0 : 1;
}
