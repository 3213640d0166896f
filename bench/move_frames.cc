// A stand-in for ffmpeg that costs next to little: it moves the ready frames of the folder "made"
// into the scratch folder its last argument points into, one by one in frame order, so that only
// framepack's own work and these moves are timed. Last it writes the time it ends, in nanoseconds
// since 1970, into moved.ns: from then on framepack's listing and packing alone run.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const std::string last = argv[argc - 1];
  const std::string folder = last.substr(0, last.rfind('/'));
  DIR* made = opendir("made");
  if (made == nullptr) return 1;
  // In the order ffmpeg writes them, as framepack takes each frame as soon as it is there.
  std::vector<std::string> names;
  while (const dirent* entry = readdir(made)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.push_back(entry->d_name);
    }
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  for (const std::string& name : names) {
    if (renameat(dirfd(made), name.c_str(), AT_FDCWD, (folder + "/" + name).c_str()) != 0) {
      return 1;
    }
  }
  closedir(made);
  if (rmdir("made") != 0) return 1;
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  FILE* stamp = fopen("moved.ns", "w");
  if (stamp == nullptr) return 1;
  fprintf(stamp, "%lld%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
  return fclose(stamp) == 0 ? 0 : 1;
}
