#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "converter/scratch_folder.h"
#include "converter/stages.h"
#include "platform/folder.h"
#include "platform/platform.h"
#include "step_kit/step_kit.h"
#include "support/console.h"

void RunListingStage(const ConverterContext& context, PackInProgress& pack,
                     const std::vector<std::string>& leftovers) {
  // Listed through the folder this run made: were it moved or replaced (lib with it) while ffmpeg
  // ran, what is at its path now is somebody else's, never to be packed or deleted.
  const bool in_place = ScratchFolderInPlace(context);
  WIN32_FIND_DATAA entry;
  HANDLE listing = in_place ? FindFirstEntry(HeldScratchFolder(), &entry) : INVALID_HANDLE_VALUE;
  esi::conditional_step([&] { return listing == INVALID_HANDLE_VALUE; },
                        [&] {
                          PrintColored(kRed, "Unable to convert %s\n", context.input_path);
                          AbandonConversion(context, pack.output);
                          return 0;
                        },
                        [&] {
                          try {
                            RunPackingStage(context, pack, listing, entry, leftovers);
                          } catch (const std::exception&) {
                            AbandonOutOfMemory(context, pack.output);
                          }
                          return 0;
                        });
}
