#include "converter/scratch_folder.h"

#include <string>
#include <vector>

#include "converter/stages.h"
#include "platform/folder.h"
#include "platform/platform.h"
#include "support/remove_tree.h"

namespace {

// The scratch folder is kScratchName inside kLibFolder: context.scratch_folder spells the two.
constexpr char kLibFolder[] = "lib";
constexpr char kScratchName[] = "temp";
constexpr char kFfmpegName[] = "ffmpeg.exe";
constexpr char kLockName[] = "temp.lock";

HANDLE g_lib = INVALID_HANDLE_VALUE;
HANDLE g_scratch = INVALID_HANDLE_VALUE;

// Returns the lib folder, held, if it holds ffmpeg (a file or a link to one) and the lock this run
// holds: only then is a scratch folder inside it ours. A folder put in lib's place that holds none
// is somebody else's, and its temp is theirs; one that holds ffmpeg but not our lock (lib a link
// pointed elsewhere since the lock was taken) may be another conversion's, running unlocked by us.
HANDLE OpenOurLibFolder(const ConverterContext& context) {
  HANDLE lib = OpenFolderFollowingLinks(kLibFolder);
  if (lib == INVALID_HANDLE_VALUE) return lib;
  const DWORD ffmpeg = EntryAttributes(lib, kFfmpegName);
  if (ffmpeg == INVALID_FILE_ATTRIBUTES || (ffmpeg & FILE_ATTRIBUTE_DIRECTORY) ||
      !HoldsEntry(lib, kLockName, context.lock)) {
    CloseFolder(lib);
    return INVALID_HANDLE_VALUE;
  }
  return lib;
}

}  // namespace

bool MakeScratchFolder(const ConverterContext& context, std::vector<std::string>& leftovers) {
  // lib may be a link or a mount of the user's choosing; held, it is the same folder throughout.
  g_lib = OpenOurLibFolder(context);
  if (g_lib == INVALID_HANDLE_VALUE) return false;
  RemoveEntryTree(g_lib, kScratchName);
  CreateSubfolder(g_lib, kScratchName);
  g_scratch = OpenSubfolder(g_lib, kScratchName);
  if (g_scratch == INVALID_HANDLE_VALUE) return false;
  // Whatever could not be deleted is an earlier run's, and must not pass for a frame of this one.
  leftovers = ListLeftovers(g_scratch);
  return true;
}

HANDLE HeldScratchFolder() { return g_scratch; }

HANDLE HeldLibFolder() { return g_lib; }

bool ScratchFolderInPlace(const ConverterContext& context) {
  return g_lib != INVALID_HANDLE_VALUE && g_scratch != INVALID_HANDLE_VALUE &&
         IsFolderAt(g_lib, kLibFolder) && IsFolderAt(g_scratch, context.scratch_folder);
}

void RemoveScratchFolder(const ConverterContext& context) {
  if (g_lib == INVALID_HANDLE_VALUE) {
    HANDLE lib = OpenOurLibFolder(context);
    if (lib != INVALID_HANDLE_VALUE) {
      RemoveEntryTree(lib, kScratchName);
      CloseFolder(lib);
    }
    return;
  }
  if (g_scratch != INVALID_HANDLE_VALUE) {
    const bool in_place = ScratchFolderInPlace(context);
    if (in_place) ClearFolder(g_scratch);
    // Natively the folder goes while still held, so that nothing can take its place first;
    // Windows removes it only once let go, and keeps anything from taking its place until then.
    const bool removed = in_place && RemoveSubfolder(g_lib, kScratchName);
    CloseFolder(g_scratch);
    g_scratch = INVALID_HANDLE_VALUE;
    if (in_place && !removed) RemoveSubfolder(g_lib, kScratchName);
  } else if (IsFolderAt(g_lib, kLibFolder)) {
    // Made, or left by an earlier run, but never held (no file was free to hold it, say): inside
    // the lib folder this run holds, it is ours all the same.
    RemoveEntryTree(g_lib, kScratchName);
  }
  CloseFolder(g_lib);
  g_lib = INVALID_HANDLE_VALUE;
}
