// Runs a command and reports the most frame files (names beginning "frame") a folder held while
// it ran, listed every half millisecond: often enough to see every frame, seldom enough to leave
// the command its processor.
// Usage: temp_peak FOLDER COMMAND [ARGUMENT...]; prints "PEAK_FILES EXIT_STATUS".
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Returns how many entries of folder begin with "frame"; 0 when it cannot be listed.
int FrameFiles(const char* folder) {
  DIR* listing = opendir(folder);
  if (listing == nullptr) return 0;
  int count = 0;
  while (const dirent* entry = readdir(listing)) {
    if (std::strncmp(entry->d_name, "frame", 5) == 0) ++count;
  }
  closedir(listing);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: temp_peak FOLDER COMMAND [ARGUMENT...]\n");
    return 2;
  }
  int peak = 0;
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    const int files = FrameFiles(argv[1]);
    if (files > peak) peak = files;
    usleep(500);
  }
  printf("%d %d\n", peak, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}
