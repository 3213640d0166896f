#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "converter/frame_order.h"
#include "converter/frame_taking.h"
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

namespace {

constexpr size_t kGatherSize = size_t{1} << 20;
// Some systems fail a single read of 2 GiB or more.
constexpr uint64_t kReadChunk = uint64_t{1} << 26;

// Links and devices are never read as frames: a link may lead anywhere, a device may never end.
constexpr DWORD kNotAFrameFile = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

// Keeps line as the red line of the failure; returns false.
bool Fail(PackInProgress& pack, const std::string& line) {
  pack.failure = line;
  return false;
}

// Keeps the red line of a conversion whose frames ffmpeg made wrong, saying why; returns false.
bool FramesFail(const ConverterContext& context, PackInProgress& pack, const std::string& reason) {
  return Fail(pack, std::string("Unable to convert ") + context.input_path + ": " + reason + "\n");
}

bool CannotRead(const ConverterContext& context, PackInProgress& pack, const std::string& name) {
  return Fail(pack, std::string("Unable to read frame: ") + context.scratch_folder +
                        PathSeparator() + name + "\n");
}

// Returns how many frames the pack holds so far.
uint32_t Taken(const PackInProgress& pack) { return static_cast<uint32_t>(pack.taken.size()); }

// Returns the words that name the frame: "frame 3".
std::string Frame(const std::string& name) { return "frame " + FrameNumber(name); }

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

// Takes note of a file ffmpeg wrote: a frame name goes among those seen; anything else (a
// thumbnail cache, an indexer's file, a download's part) is left out and goes with the folder.
// Returns false with the failure for a name that must not be: one written again after its frame
// was taken (-strftime, -update), or one ffmpeg writes from the pattern with no place in the
// order, whose frames leaving it out would drop without a word.
bool NoteWritten(const ConverterContext& context, PackInProgress& pack, const std::string& name) {
  if (pack.taken.count(name) != 0) {
    // A late notice of the frame taken is no news; the name there again is.
    if (EntryAttributes(pack.folder, name.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    return FramesFail(context, pack, Frame(name) + " was written again after it was packed");
  }
  if (IsUnorderedFrameName(name)) {
    return FramesFail(context, pack,
                      "ffmpeg wrote " + name +
                          ", a name outside the frame numbering (an option such as -update or -f)");
  }
  if (!IsFrameName(name)) return true;
  char path[kPathBufferSize];
  if (FormatPath(path, "%s%c%s", context.scratch_folder, PathSeparator(), name.c_str()) < 0) {
    return Fail(pack, std::string("Path too long: ") + context.scratch_folder + PathSeparator() +
                          name + "\n");
  }
  pack.seen.insert(name);
  return true;
}

// Appends the record of the frame name and deletes its file, so that the frames and the pack
// never need more room than the pack and a few frames; returns false with the failure, or true
// with *busy set when ffmpeg still writes it. Its type and size are those of the file opened,
// which nobody writes while it is read straight into its buffer, checked and appended.
bool TakeFrame(const ConverterContext& context, PackInProgress& pack, const std::string& name,
               bool* busy) {
  uint64_t frame_size = 0;
  HANDLE frame = OpenEntry(pack.folder, name.c_str(), &frame_size, busy);
  if (frame == INVALID_HANDLE_VALUE) {
    if (*busy) return true;
    if (EntryAttributes(pack.folder, name.c_str()) == INVALID_FILE_ATTRIBUTES) {
      return FramesFail(context, pack, Frame(name) + " went missing before it was packed");
    }
    return CannotRead(context, pack, name);
  }
  if (pack.written + kRecordHeaderSize + frame_size > kMaxPackSize) {
    CloseHandle(frame);
    return Fail(pack, std::string("Frame pack would exceed the 4 GiB limit: ") +
                          context.output_path + "\n");
  }
  std::unique_ptr<char[]> buffer;
  try {
    buffer.reset(new char[frame_size]);
  } catch (...) {
    CloseHandle(frame);
    throw;
  }
  if (!ReadWhole(frame, buffer.get(), frame_size)) {
    CloseHandle(frame);
    return CannotRead(context, pack, name);
  }
  // ffmpeg exits 0 with frames of whatever an option made: a full disk cuts them short, -c:v png
  // makes PNG images, a segment muxer puts several images in one file.
  const JpegFault fault =
      CheckJpeg(reinterpret_cast<const unsigned char*>(buffer.get()), frame_size, nullptr);
  const std::string header =
      RecordHeader(static_cast<uint32_t>(frame_size), static_cast<uint32_t>(pack.written));
  if (fault != JpegFault::kNone) {
    CloseHandle(frame);
    return FramesFail(context, pack, Frame(name) + " " + JpegFaultText(fault));
  }
  if (!Append(pack.output, pack.pending, header.data(), header.size()) ||
      !Append(pack.output, pack.pending, buffer.get(), frame_size)) {
    CloseHandle(frame);
    return Fail(pack, std::string("Unable to write: ") + context.output_path + "\n");
  }
  // Kept, it goes with the folder; it is still this frame, not one written again.
  if (!DeleteOpenEntry(pack.folder, name.c_str(), frame)) pack.kept.insert(name);
  pack.written += kRecordHeaderSize + frame_size;
  pack.taken.insert(name);
  pack.last = name;
  return true;
}

// Takes the frames seen, in frame order, up to one ffmpeg still writes; returns false with the
// failure. Once ffmpeg has ended the progress is shown, and a frame held by another program
// cannot be read.
bool TakeSeenFrames(const ConverterContext& context, PackInProgress& pack, bool ended) {
  const uint32_t total = Taken(pack) + static_cast<uint32_t>(pack.seen.size());
  while (!pack.seen.empty()) {
    const std::string name = *pack.seen.begin();
    if (!pack.last.empty() && FrameNumber(name) == FrameNumber(pack.last)) {
      // Where names match without regard to case, wine shows frame00050.jpg and FRAME00050.JPG.
      return FramesFail(context, pack, Frame(name) + " was written under two names");
    }
    if (!pack.last.empty() && FrameNameLess(name, pack.last)) {
      return FramesFail(context, pack, Frame(name) + " came after " + Frame(pack.last));
    }
    if (ended) ShowPackingProgress(Taken(pack) + 1, total);
    if (Interrupted()) return false;
    bool busy = false;
    if (!TakeFrame(context, pack, name, &busy)) return false;
    if (busy && ended) return CannotRead(context, pack, name);
    if (busy) return true;
    pack.seen.erase(pack.seen.begin());
  }
  return true;
}

// Returns whether the pack is complete and known to be on disk as written: the records synced,
// then the count put in its place and synced, then the file's size checked, then closed; false
// with the failure.
bool FinishPack(const ConverterContext& context, PackInProgress& pack) {
  FILE*& output = pack.output;
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(output)));
  bool complete = Flush(output, pack.pending);
  if (complete && pack.on_disk) {
    // The name must still lead to the pack: one removed or moved away meanwhile is no success.
    complete = FlushFileBuffers(file) && _fseeki64(output, 0, SEEK_SET) == 0 &&
               WriteFrameCount(output, Taken(pack)) && FlushFileBuffers(file) &&
               _fseeki64(output, 0, SEEK_END) == 0 &&
               _ftelli64(output) == static_cast<int64_t>(pack.written) &&
               IsHeldAs(file, context.output_path);
  }
  if (complete) {
    // A close that fails now leaves no way to empty the output, but every byte of it is synced.
    complete = fclose(output) == 0;
    output = nullptr;
  }
  return complete || Fail(pack, std::string("Unable to write: ") + context.output_path + "\n");
}

// Takes note of every file of the listing and closes it; returns false with the failure. Entries
// left by an earlier run, and frames taken whose files could not be deleted, are no news.
bool NoteListed(const ConverterContext& context, PackInProgress& pack, HANDLE listing,
                WIN32_FIND_DATAA& entry, const std::vector<std::string>& leftovers,
                uint64_t& listed_size) {
  // Let go of on a failed allocation too: the clean-up then lists the folder once more.
  std::unique_ptr<void, BOOL (*)(HANDLE)> closed_at_end(listing, FindClose);
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || pack.kept.count(entry.cFileName) ||
        (!leftovers.empty() &&
         std::find(leftovers.begin(), leftovers.end(), Signature(entry)) != leftovers.end())) {
      continue;
    }
    if (!NoteWritten(context, pack, entry.cFileName)) return false;
    if (!IsFrameName(entry.cFileName)) continue;
    if (entry.dwFileAttributes & kNotAFrameFile) return CannotRead(context, pack, entry.cFileName);
    listed_size += kRecordHeaderSize +
                   ((static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow);
  } while (FindNextFileA(listing, &entry));
  return true;
}

// Returns whether the frames left once ffmpeg has ended were taken and the pack finished; false
// with the failure. A pack of no frames is none.
bool PackTheRest(const ConverterContext& context, PackInProgress& pack, HANDLE listing,
                 WIN32_FIND_DATAA& entry, const std::vector<std::string>& leftovers) {
  uint64_t listed_size = 0;
  if (!NoteListed(context, pack, listing, entry, leftovers, listed_size)) return false;
  if (pack.written + listed_size > kMaxPackSize) {
    return Fail(pack, std::string("Frame pack would exceed the 4 GiB limit: ") +
                          context.output_path + "\n");
  }
  if (pack.taken.empty() && pack.seen.empty())
    return FramesFail(context, pack, "ffmpeg wrote no frames");
  // A pipe or a device cannot be written back into: its count goes first, and nothing was taken
  // before ffmpeg ended.
  if (!pack.on_disk) pack.pending = FrameCount(static_cast<uint32_t>(pack.seen.size()));
  return TakeSeenFrames(context, pack, true) && !Interrupted() && FinishPack(context, pack);
}

}  // namespace

PackInProgress BeginPack(FILE*& output, HANDLE folder) {
  // On disk the count stays 0 until every record is there, so that a pack cut short by a kill,
  // a crash or a power loss never promises frames it does not hold.
  const bool on_disk =
      GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(output)))) == FILE_TYPE_DISK;
  PackInProgress pack{output,
                      folder,
                      on_disk,
                      on_disk ? FrameCount(0) : std::string(),
                      kCountSize,
                      {},
                      {},
                      {},
                      std::set<std::string, decltype(&FrameNameLess)>(FrameNameLess),
                      {}};
  pack.pending.reserve(kGatherSize);
  return pack;
}

bool TakeFrames(const ConverterContext& context, PackInProgress& pack,
                const std::vector<std::string>& names, bool ended) {
  for (const std::string& name : names) {
    if (!NoteWritten(context, pack, name)) return false;
  }
  return TakeSeenFrames(context, pack, ended);
}

void RunPackingStage(const ConverterContext& context, PackInProgress& pack, HANDLE listing,
                     WIN32_FIND_DATAA& entry, const std::vector<std::string>& leftovers) {
  const bool packed = PackTheRest(context, pack, listing, entry, leftovers);
  if (!packed) {
    const bool interrupted = Interrupted();
    if (!interrupted) PrintColored(kRed, "%s", pack.failure.c_str());
    AbandonConversion(context, pack.output);
    if (interrupted) PrintInterrupted(context);
    return;
  }
  RemoveScratchFolder(context);
  PrintColored(kGreen, "Converted successful!\n");
}
