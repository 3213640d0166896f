// The scratch folder this run makes, held open from its making to its removal: it is listed,
// read and removed through that hold, never through its path again.
#ifndef FRAMEPACK_CONVERTER_SCRATCH_FOLDER_H_
#define FRAMEPACK_CONVERTER_SCRATCH_FOLDER_H_

#include <string>
#include <vector>

#include "converter/context.h"
#include "platform/platform.h"

// Returns whether the scratch folder was made afresh inside the lib folder, both held open, a
// real folder (no link, junction or mount point), lib one that holds ffmpeg and the lock this run
// holds, with the signatures of what an earlier run left in it and could not delete in leftovers.
bool MakeScratchFolder(const ConverterContext& context, std::vector<std::string>& leftovers);
// Returns the scratch folder this run made and holds, or INVALID_HANDLE_VALUE.
HANDLE HeldScratchFolder();
// Returns the lib folder this run holds it in, or INVALID_HANDLE_VALUE.
HANDLE HeldLibFolder();
// Returns whether the lib folder and the scratch folder are still, at their paths, the ones this
// run holds.
bool ScratchFolderInPlace(const ConverterContext& context);
// Removes the scratch folder and lets go of what is held; returns nothing. The one this run made
// goes through its hold, and only while it is still in its place: one that was moved or replaced
// is a stranger's now, and nothing there is touched. Before one is made, whatever an earlier run
// left in a lib folder that holds ffmpeg goes, never through a link.
void RemoveScratchFolder(const ConverterContext& context);

#endif  // FRAMEPACK_CONVERTER_SCRATCH_FOLDER_H_
