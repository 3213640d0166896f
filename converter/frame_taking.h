// The pack as it is made: each frame taken from the held scratch folder as soon as ffmpeg has
// finished it, checked, appended and deleted, while ffmpeg runs and once it has ended.
#ifndef FRAMEPACK_CONVERTER_FRAME_TAKING_H_
#define FRAMEPACK_CONVERTER_FRAME_TAKING_H_

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "converter/context.h"
#include "converter/frame_order.h"
#include "platform/platform.h"

struct PackInProgress {
  FILE*& output;
  HANDLE folder;        // the held scratch folder
  bool on_disk;         // a file the count is written back into at the end; else it goes first
  std::string pending;  // bytes gathered for the next write
  uint64_t written;     // the pack's size so far, its count included
  std::string last;     // the name of the last frame taken
  std::set<std::string>
      taken;                   // names of the frames taken: the pack's count, and one written again
  std::set<std::string> kept;  // of those, the ones whose file could not be deleted
  // Frame names written and not yet taken, in the order ffmpeg numbers them.
  std::set<std::string, decltype(&FrameNameLess)> seen{FrameNameLess};
  std::string failure;  // the red line of what went wrong, once something has
};

// Returns a pack begun in output, which is empty, for frames of the held folder.
PackInProgress BeginPack(FILE*& output, HANDLE folder);
// Takes note of the files ffmpeg wrote, names in the order they came, and takes every frame
// among those seen so far that is finished, in frame order; returns false with pack.failure set
// once one must not be packed. While ffmpeg runs a frame its writer still holds waits for the
// next call; once ffmpeg has ended (ended) there is none.
bool TakeFrames(const ConverterContext& context, PackInProgress& pack,
                const std::vector<std::string>& names, bool ended);

#endif  // FRAMEPACK_CONVERTER_FRAME_TAKING_H_
