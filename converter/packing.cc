#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "converter/frame_order.h"
#include "converter/path_checks.h"
#include "converter/scratch_folder.h"
#include "converter/stages.h"
#include "frame_pack/frame_pack.h"
#include "frame_pack/jpeg.h"
#include "platform/folder.h"
#include "platform/interrupt.h"
#include "platform/path_spelling.h"
#include "platform/platform.h"
#include "support/chunked_io.h"
#include "support/console.h"
#include "support/format.h"
#include "support/progress.h"
#include "support/remove_tree.h"

namespace {

constexpr size_t kGatherSize = size_t{1} << 20;
// Some systems fail a single read of 2 GiB or more.
constexpr uint64_t kReadChunk = uint64_t{1} << 26;

// Links and devices are never read as frames: a link may lead anywhere, a device may never end.
constexpr DWORD kNotAFrameFile = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

// Prints the red line of a conversion whose frames ffmpeg made wrong, saying why; returns false.
bool FramesFail(const ConverterContext& context, const std::string& reason) {
  PrintColored(kRed, "Unable to convert %s: %s\n", context.input_path, reason.c_str());
  return false;
}

// Adds the name of every frame file of the listing to frames and closes the listing; returns
// false after a red line. pack_size grows by each file's record as listed. Only names ffmpeg's
// frame pattern makes are frames: anything else that turns up in the folder (a thumbnail cache,
// an indexer's file, a download's part) is left out, and goes with the folder. A file that ffmpeg
// wrote from the pattern with no place in the order fails the run: leaving it out would drop
// ffmpeg's frames without a word.
bool CollectFrames(const ConverterContext& context, HANDLE listing, WIN32_FIND_DATAA& entry,
                   const std::vector<std::string>& leftovers, std::vector<std::string>& frames,
                   uint64_t& pack_size) {
  bool collected = true;
  // Let go of on a failed allocation too: the clean-up then lists the folder once more.
  std::unique_ptr<void, BOOL (*)(HANDLE)> closed_at_end(listing, FindClose);
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (!leftovers.empty() &&
         std::find(leftovers.begin(), leftovers.end(), Signature(entry)) != leftovers.end())) {
      continue;
    }
    if (IsUnorderedFrameName(entry.cFileName)) {
      collected = FramesFail(context, std::string("ffmpeg wrote ") + entry.cFileName +
                                          ", a name outside the frame numbering (an option "
                                          "such as -update or -f)");
      break;
    }
    if (!IsFrameName(entry.cFileName)) continue;
    char path[kPathBufferSize];
    if (FormatPath(path, "%s%c%s", context.scratch_folder, PathSeparator(), entry.cFileName) < 0) {
      PrintColored(kRed, "Path too long: %s%c%s\n", context.scratch_folder, PathSeparator(),
                   entry.cFileName);
      collected = false;
      break;
    }
    if (entry.dwFileAttributes & kNotAFrameFile) {
      PrintColored(kRed, "Unable to read frame: %s\n", path);
      collected = false;
      break;
    }
    frames.push_back(entry.cFileName);
    pack_size += kRecordHeaderSize +
                 ((static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow);
  } while (FindNextFileA(listing, &entry));
  return collected;
}

// Returns whether the frames, sorted, are ffmpeg's frames to pack: at least one, and no number
// under two names (where case is ignored, wine shows a Unix folder's frame00050.jpg and
// FRAME00050.JPG both); false after a red line.
bool FramesToPack(const ConverterContext& context, const std::vector<std::string>& frames) {
  if (frames.empty()) return FramesFail(context, "ffmpeg wrote no frames");
  for (size_t i = 1; i < frames.size(); ++i) {
    if (FrameNumber(frames[i - 1]) == FrameNumber(frames[i])) {
      return FramesFail(context,
                        "frame " + FrameNumber(frames[i]) + " was written under two names");
    }
  }
  return true;
}

// Returns whether the output file still ends where the packing has written to. Another program
// that cut it short meanwhile (or added to it) would leave a hole of zeros in a pack whose size
// comes out right in the end.
bool OutputIntact(FILE* output) {
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(output)));
  if (GetFileType(file) != FILE_TYPE_DISK) return true;
  BY_HANDLE_FILE_INFORMATION info;
  const int64_t position = _ftelli64(output);
  return position >= 0 && GetFileInformationByHandle(file, &info) &&
         ((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow) ==
             static_cast<uint64_t>(position);
}

// Returns whether the gathered bytes were written out; pending is empty afterwards.
bool Flush(FILE* output, std::string& pending) {
  const bool written = OutputIntact(output) && WriteFully(output, pending.data(), pending.size());
  pending.clear();
  return written;
}

// Returns whether size bytes went into the pack: small ones gather in pending and leave in
// large writes, which frames small beside a write's fixed cost need.
bool Append(FILE* output, std::string& pending, const char* bytes, uint64_t size) {
  if (pending.size() + size > kGatherSize && !Flush(output, pending)) return false;
  if (size >= kGatherSize) return OutputIntact(output) && WriteFully(output, bytes, size);
  pending.append(bytes, static_cast<size_t>(size));
  return true;
}

// Returns whether all size bytes of the open file were read into buffer.
bool ReadWhole(HANDLE file, char* buffer, uint64_t size) {
  for (uint64_t done = 0; done < size;) {
    const DWORD want = static_cast<DWORD>(std::min<uint64_t>(size - done, kReadChunk));
    DWORD got = 0;
    if (!ReadFile(file, buffer + done, want, &got, nullptr) || got == 0) return false;
    done += got;
  }
  return true;
}

// Appends the record of the frame file name of folder at offset written and deletes the file,
// so that the frames and the pack never need more room than the frames and one frame; returns
// false after a red line. Its type and size are those of the file opened, and it is read in one
// piece straight into its buffer.
bool PackFrame(const ConverterContext& context, FILE* output, HANDLE folder,
               const std::string& name, std::string& pending, uint64_t& written) {
  uint64_t frame_size = 0;
  HANDLE frame = OpenEntry(folder, name.c_str(), &frame_size);
  if (frame == INVALID_HANDLE_VALUE) {
    PrintColored(kRed, "Unable to read frame: %s%c%s\n", context.scratch_folder, PathSeparator(),
                 name.c_str());
    return false;
  }
  if (written + kRecordHeaderSize + frame_size > kMaxPackSize) {
    CloseHandle(frame);
    PrintColored(kRed, "Frame pack would exceed the 4 GiB limit: %s\n", context.output_path);
    return false;
  }
  std::unique_ptr<char[]> buffer;
  try {
    buffer.reset(new char[frame_size]);
  } catch (...) {
    CloseHandle(frame);
    throw;
  }
  const bool read = ReadWhole(frame, buffer.get(), frame_size);
  CloseHandle(frame);
  if (!read) {
    PrintColored(kRed, "Unable to read frame: %s%c%s\n", context.scratch_folder, PathSeparator(),
                 name.c_str());
    return false;
  }
  // ffmpeg exits 0 with frames of whatever an option made: a full disk cuts them short, -c:v png
  // makes PNG images, a segment muxer puts several images in one file.
  const JpegFault fault =
      CheckJpeg(reinterpret_cast<const unsigned char*>(buffer.get()), frame_size, nullptr);
  if (fault != JpegFault::kNone) {
    return FramesFail(context, "frame " + FrameNumber(name) + " " + JpegFaultText(fault));
  }
  const std::string header =
      RecordHeader(static_cast<uint32_t>(frame_size), static_cast<uint32_t>(written));
  if (!Append(output, pending, header.data(), header.size()) ||
      !Append(output, pending, buffer.get(), frame_size)) {
    PrintColored(kRed, "Unable to write: %s\n", context.output_path);
    return false;
  }
  written += kRecordHeaderSize + frame_size;
  DeleteEntry(folder, name.c_str());
  return true;
}

// Returns whether the pack is complete and known to be on disk as written: the records synced,
// then the count put in its place and synced, then the file's size checked, then closed; false
// after a red line.
bool FinishPack(const ConverterContext& context, FILE*& output, std::string& pending,
                uint32_t count, uint64_t written, bool on_disk) {
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(output)));
  bool complete = Flush(output, pending);
  if (complete && on_disk) {
    // The name must still lead to the pack: one removed or moved away meanwhile is no success.
    complete = FlushFileBuffers(file) && _fseeki64(output, 0, SEEK_SET) == 0 &&
               WriteFrameCount(output, count) && FlushFileBuffers(file) &&
               _fseeki64(output, 0, SEEK_END) == 0 &&
               _ftelli64(output) == static_cast<int64_t>(written) &&
               IsHeldAs(file, context.output_path);
  }
  if (complete) {
    // A close that fails now leaves no way to empty the output, but every byte of it is synced.
    complete = fclose(output) == 0;
    output = nullptr;
  }
  if (!complete) PrintColored(kRed, "Unable to write: %s\n", context.output_path);
  return complete;
}

// Returns whether every frame was packed and the output closed; false after a red line, or with
// interrupted set, before the line of the interruption, which comes once all is cleaned up.
bool PackFrames(const ConverterContext& context, FILE*& output, HANDLE folder,
                const std::vector<std::string>& frames, bool& interrupted) {
  const uint32_t count = static_cast<uint32_t>(frames.size());
  // On disk the count stays 0 until every record is there, so that a pack cut short by a kill,
  // a crash or a power loss never promises frames it does not hold. A pipe or a device cannot be
  // written back into, and gets the count first.
  const bool on_disk =
      GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(output)))) == FILE_TYPE_DISK;
  std::string pending = FrameCount(on_disk ? 0 : count);
  pending.reserve(kGatherSize);
  uint64_t written = kCountSize;
  for (const std::string& name : frames) {
    ShowPackingProgress(static_cast<uint32_t>(&name - frames.data()) + 1, count);
    interrupted = Interrupted();
    if (interrupted || !PackFrame(context, output, folder, name, pending, written)) return false;
  }
  interrupted = Interrupted();
  return !interrupted && FinishPack(context, output, pending, count, written, on_disk);
}

}  // namespace

void RunPackingStage(const ConverterContext& context, FILE*& output, HANDLE folder, HANDLE listing,
                     WIN32_FIND_DATAA& entry, const std::vector<std::string>& leftovers) {
  std::vector<std::string> frames;
  uint64_t pack_size = kCountSize;
  bool packed = CollectFrames(context, listing, entry, leftovers, frames, pack_size);
  if (packed && pack_size > kMaxPackSize) {
    PrintColored(kRed, "Frame pack would exceed the 4 GiB limit: %s\n", context.output_path);
    packed = false;
  }
  bool interrupted = false;
  if (packed) {
    std::sort(frames.begin(), frames.end(), FrameNameLess);
    packed =
        FramesToPack(context, frames) && PackFrames(context, output, folder, frames, interrupted);
  }
  if (!packed) {
    AbandonConversion(context, output);
    if (interrupted) PrintInterrupted(context);
    return;
  }
  RemoveScratchFolder(context);
  frames.clear();
  PrintColored(kGreen, "Converted successful!\n");
}
