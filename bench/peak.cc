// Runs a command and reports the most it made a folder hold while it ran: "bytes", the largest
// rise in used bytes on the folder's file system, sampled as fast as the system answers; or
// "frames", the most files whose names begin "frame", listed every half millisecond (often enough
// to see every frame, seldom enough to leave the command its processor).
// Usage: peak bytes|frames FOLDER COMMAND [ARGUMENT...]; prints "PEAK EXIT_STATUS".
#include <dirent.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Returns the bytes in use on the file system that holds folder.
uint64_t UsedBytes(const char* folder) {
  struct statvfs info;
  if (statvfs(folder, &info) != 0) return 0;
  return static_cast<uint64_t>(info.f_blocks - info.f_bfree) * info.f_frsize;
}

// Returns how many entries of folder begin with "frame"; 0 when it cannot be listed.
uint64_t FrameFiles(const char* folder) {
  DIR* listing = opendir(folder);
  if (listing == nullptr) return 0;
  uint64_t count = 0;
  while (const dirent* entry = readdir(listing))
    count += std::strncmp(entry->d_name, "frame", 5) == 0;
  closedir(listing);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const bool frames = argc >= 4 && std::strcmp(argv[1], "frames") == 0;
  if (argc < 4 || (!frames && std::strcmp(argv[1], "bytes") != 0)) {
    fprintf(stderr, "usage: peak bytes|frames FOLDER COMMAND [ARGUMENT...]\n");
    return 2;
  }
  const auto measure = [&] { return frames ? FrameFiles(argv[2]) : UsedBytes(argv[2]); };
  const uint64_t before = frames ? 0 : measure();
  uint64_t peak = before;
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    const uint64_t now = measure();
    if (now > peak) peak = now;
    if (frames) usleep(500);
  }
  printf("%llu %d\n", static_cast<unsigned long long>(peak - before),
         WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}
