// The cost of the one JPEG rule on real frames, beside a copy of the same bytes: each frame is
// checked in the buffer it was read into, as the packing stage checks it.
//   jpeg_check ROUNDS FRAME...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame_pack/jpeg.h"

namespace {

// Returns the seconds one pass of work over every frame takes, the fastest of rounds.
template <typename Work>
double Fastest(int rounds, const std::vector<std::string>& frames, Work work) {
  double best = 1e30;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& frame : frames) work(frame);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int rounds = std::atoi(argv[1]);
  std::vector<std::string> frames;
  size_t bytes = 0;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    frames.push_back(body.str());
    bytes += frames.back().size();
  }
  int whole = 0;
  const double check = Fastest(rounds, frames, [&](const std::string& frame) {
    whole += CheckJpeg(reinterpret_cast<const unsigned char*>(frame.data()), frame.size(),
                       nullptr) == JpegFault::kNone;
  });
  std::vector<char> copy(bytes);
  const double copied = Fastest(rounds, frames, [&](const std::string& frame) {
    std::memcpy(copy.data(), frame.data(), frame.size());
  });
  printf("%zu frames, %zu bytes, %d whole (over %d rounds)\n", frames.size(), bytes,
         whole / rounds, rounds);
  printf("check: %.1f us a frame, %.2f GB/s\n", 1e6 * check / frames.size(), bytes / check / 1e9);
  printf("copy:  %.1f us a frame, %.2f GB/s\n", 1e6 * copied / frames.size(), bytes / copied / 1e9);
  printf("check/copy %.2f\n", check / copied);
  return whole / rounds == static_cast<int>(frames.size()) ? 0 : 1;
}
