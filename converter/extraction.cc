#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "converter/frame_taking.h"
#include "converter/path_checks.h"
#include "converter/scratch_folder.h"
#include "converter/stages.h"
#include "platform/command.h"
#include "platform/command_output.h"
#include "platform/folder.h"
#include "platform/interrupt.h"
#include "platform/platform.h"
#include "step_kit/step_kit.h"
#include "support/console.h"
#include "support/format.h"

namespace {

char g_command[kCommandBufferSize];

// Returns the options with every double quote made literal for the run time that splits the
// command line (and the backslashes before it kept), so that a quote never groups words: blanks
// still split an option, and nothing else changes.
std::string WithLiteralQuotes(const std::string& options) {
  std::string escaped;
  size_t backslashes = 0;
  for (const char c : options) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    escaped.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    escaped += c;
  }
  return escaped.append(backslashes, '\\');
}

// Echoes every piece of the command's output on a line of its own; returns the command's status.
int DrainCommand(FILE* command) {
  char line[1024];
  std::memset(line, 0, sizeof line);
  // Once interrupted, nothing more is printed before the clean-up: a reader of our output that
  // has stopped reading would hold the run up halfway.
  while (ReadCommandOutput(line, sizeof line, command) != nullptr) {
    if (!Interrupted()) PrintText(stdout, "%s\n", line);
  }
  const int status = FinishCommand(command);
  if (!Interrupted()) printf("\n\n");
  return status;
}

// How long the frames wait for a look between news of the folder: a frame ffmpeg still held at
// the last look, and ffmpeg's end, are seen within this.
constexpr unsigned kLookEveryMs = 50;

// Returns ffmpeg's status once it has ended, its output echoed meanwhile while a thread of its own
// takes each frame ffmpeg finishes as the watch tells of it. A frame that must not be packed
// (pack.failure) or an interruption stops ffmpeg at once. The echo stays on this thread, where
// an interruption ends its wait on a reader of our output that stopped reading.
int RunWhileFfmpegRuns(const ConverterContext& context, FILE* command, PackInProgress& pack,
                       HANDLE watch) {
  if (watch == INVALID_HANDLE_VALUE) return DrainCommand(command);
  std::atomic<bool> drained{false};
  std::exception_ptr thrown;
  std::thread taker;
  try {
    taker = std::thread([&] {
      LeaveInterruptsToOtherThreads();
      try {
        std::vector<std::string> names;
        bool watching = true;
        while (watching && !drained && pack.failure.empty() && !Interrupted()) {
          names.clear();
          // Once it has lost track, the frames left are taken at ffmpeg's end, from a listing.
          watching = WaitForWrittenFiles(watch, kLookEveryMs, &names);
          if (watching && !TakeFrames(context, pack, names, false)) StopCommand();
        }
        // ffmpeg has ended: the notices still waiting tell of frames it wrote before, and one of
        // them gone since is lost to the pack, which the listing at the end could not tell.
        names.clear();
        if (watching && drained && pack.failure.empty() && !Interrupted() &&
            WaitForWrittenFiles(watch, 0, &names)) {
          TakeFrames(context, pack, names, false);
        }
      } catch (...) {
        thrown = std::current_exception();
        StopCommand();
      }
    });
  } catch (const std::system_error&) {
    // No thread to spare: the frames wait for ffmpeg's end.
    return DrainCommand(command);
  }
  int status = -1;
  try {
    status = DrainCommand(command);
  } catch (...) {
    StopCommand();
    drained = true;
    taker.join();
    throw;
  }
  drained = true;
  taker.join();
  if (thrown) std::rethrow_exception(thrown);
  return status;
}

// Runs ffmpeg, echoes its output and packs the frames it finishes, then hands what is left to the
// listing stage.
void RunCommandStage(const ConverterContext& context, FILE*& output,
                     const std::vector<std::string>& leftovers) {
  PackInProgress pack = BeginPack(output, HeldScratchFolder());
  // Watched from before ffmpeg starts, so that no frame goes unseen. A pipe or a device gets its
  // count first, which only the end tells: its frames wait for the end.
  std::unique_ptr<void, void (*)(HANDLE)> watch(
      pack.on_disk ? WatchFolder(HeldScratchFolder(), HeldLibFolder()) : INVALID_HANDLE_VALUE,
      [](HANDLE held) {
        if (held != INVALID_HANDLE_VALUE) CloseWatch(held);
      });
  // Our lines must come before anything the command writes to a shared log.
  fflush(stdout);
  FILE* command = StartCommand(g_command);
  // An interruption that came before ffmpeg ran had nothing to stop.
  if (command != nullptr && Interrupted()) StopCommand();
  esi::conditional_step(
      [&] { return command == nullptr; },
      [&] {
        PrintColored(kRed, "Unable to execute ffmpeg\n");
        AbandonConversion(context, output);
        return 0;
      },
      [&] {
        const int status = RunWhileFfmpegRuns(context, command, pack, watch.get());
        esi::conditional_step([&] { return status != 0 || !pack.failure.empty() || Interrupted(); },
                              [&] {
                                if (Interrupted()) {
                                  AbandonConversion(context, output);
                                  PrintInterrupted(context);
                                } else if (!pack.failure.empty()) {
                                  PrintColored(kRed, "%s", pack.failure.c_str());
                                  AbandonConversion(context, output);
                                } else {
                                  PrintColored(kRed, "Unable to convert %s\n", context.input_path);
                                  AbandonConversion(context, output);
                                }
                                return 0;
                              },
                              [&] {
                                RunListingStage(context, pack, leftovers);
                                return 0;
                              });
        return 0;
      });
}

}  // namespace

int FormatFfmpegCommand(const ConverterContext& context) {
  return FormatCommand(g_command, "lib\\ffmpeg.exe -i \"%s\" %s \"%s/frame%%05d.jpg\"",
                       FfmpegInputName(context.input_path).c_str(),
                       WithLiteralQuotes(context.options).c_str(), context.scratch_folder);
}

void RunExtractionStage(const ConverterContext& context, FILE*& output) {
  std::vector<std::string> leftovers;
  // ffmpeg writes through the path: were it a link now, its frames would land in another folder.
  const bool ready = MakeScratchFolder(context, leftovers);
  esi::conditional_step([&] { return !ready; },
                        [&] {
                          // Without a lib folder there is no ffmpeg either, which comes first.
                          if (FileExists(kFfmpegPath)) {
                            PrintColored(kRed, "Unable to convert %s\n", context.input_path);
                          } else {
                            PrintColored(kRed, "Unable to execute ffmpeg\n");
                          }
                          AbandonConversion(context, output);
                          return 0;
                        },
                        [&] {
                          RunCommandStage(context, output, leftovers);
                          return 0;
                        });
}
