#include "converter/stages.h"
#include "platform/input_file.h"
#include "platform/platform.h"
#include "step_kit/step_kit.h"
#include "support/console.h"

void RunInputCheck(const ConverterContext& context) {
  // Opened as ffmpeg will open it, and held: every check after compares the file itself, never
  // another file its name may come to mean.
  context.input = OpenInputFile(context.input_path);
  esi::conditional_step([&] { return context.input == INVALID_HANDLE_VALUE; },
                        [&] {
                          PrintColored(kRed, "%s file not found.\n", context.input_path);
                          context.exit_status = 1;
                          return 0;
                        },
                        [&] {
                          RunWithScratchLock(context);
                          return 0;
                        });
  if (context.input != INVALID_HANDLE_VALUE) CloseHandle(context.input);
  context.input = INVALID_HANDLE_VALUE;
}
