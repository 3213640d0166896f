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

HANDLE g_lib = INVALID_HANDLE_VALUE;
HANDLE g_scratch = INVALID_HANDLE_VALUE;

}  // namespace

bool MakeScratchFolder(const ConverterContext&, std::vector<std::string>& leftovers) {
  // lib may be a link or a mount of the user's choosing; held, it is the same folder throughout.
  g_lib = OpenFolderFollowingLinks(kLibFolder);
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

bool ScratchFolderInPlace(const ConverterContext& context) {
  return g_lib != INVALID_HANDLE_VALUE && g_scratch != INVALID_HANDLE_VALUE &&
         IsFolderAt(g_lib, kLibFolder) && IsFolderAt(g_scratch, context.scratch_folder);
}

void RemoveScratchFolder(const ConverterContext& context) {
  if (g_lib == INVALID_HANDLE_VALUE) {
    RemoveDirectoryTree(context.scratch_folder);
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
  }
  CloseFolder(g_lib);
  g_lib = INVALID_HANDLE_VALUE;
}
