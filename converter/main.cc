#include <cstdio>
#include <cstring>
#include <exception>

#include "converter/help.h"
#include "converter/stages.h"
#include "platform/console_text.h"
#include "platform/help_switch.h"
#include "platform/interrupt.h"
#include "platform/standard_streams.h"
#include "step_kit/step_kit.h"
#include "support/console.h"

int main(int argc, char** argv) {
  OpenClosedStandardStreams();
  int exit_status = 0;
  // ffmpeg writes names to the console as UTF-8 bytes; the user's code page comes back at the end.
  const unsigned console_code_page = SwitchConsoleToUtf8();
  try {
    // Help and the version are all such a run is for: a text that never arrived is a failure.
    const auto answer = [&](void (*print)()) {
      print();
      if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "Unable to write to standard output\n");
        exit_status = 1;
      }
      return 0;
    };
    // The stages' chain; help and the version, asked for alone, come before it.
    const auto conversion = [&] {
      esi::conditional_step([&] { return argc < 3; },
                            [&] {
                              printf("args: InputVideo OutputVideo Options\n");
                              exit_status = 1;
                              return 0;
                            },
                            [&] {
                              RunConverterBody(argc, argv, exit_status);
                              return 0;
                            });
      return 0;
    };
    const auto version_or_conversion = [&] {
      esi::conditional_step([&] { return argc == 2 && std::strcmp(argv[1], "--version") == 0; },
                            [&] { return answer(PrintVersion); }, conversion);
      return 0;
    };
    esi::conditional_step([&] { return argc == 2 && IsHelpSwitch(argv[1]); },
                          [&] { return answer(PrintHelp); }, version_or_conversion);
  } catch (const std::exception&) {
    // Only what comes before the output is opened gets here; the later stages clean up themselves.
    PrintColored(kRed, "Unable to convert %s: out of memory\n", argv[1]);
    exit_status = 1;
  }
  RestoreConsoleCodePage(console_code_page);
  // A run ended by Ctrl+C or the like ends the same way once it has cleaned up. One that
  // completed before it could stop stands as a success.
  if (exit_status == 1 && Interrupted()) EndAsInterrupted();
  return exit_status;
}
