#include <cstdio>
#include <exception>
#include <memory>

#include "converter/scratch_folder.h"
#include "converter/stages.h"
#include "platform/command.h"
#include "platform/terminal.h"
#include "support/console.h"

namespace {

// Room set aside for the clean-up after a failed allocation, given back to it then: listing the
// scratch folder to empty it takes memory too, some 32 bytes and more a frame. Never touched, so
// it takes address space, not memory.
constexpr size_t kCleanUpRoom = size_t{16} << 20;
std::unique_ptr<char[]> g_clean_up_room;

}  // namespace

void SetAsideCleanUpRoom() { g_clean_up_room.reset(new char[kCleanUpRoom]); }

void AbandonConversion(const ConverterContext& context, FILE*& output) {
  StopCommand();
  if (output != nullptr) {
    // Through the stream framepack holds, unbuffered, so nothing is left to be written after:
    // its path may lead elsewhere by now. Closed first, so that the clean-up has a file to open
    // even when a limit on open files was what failed.
    _fseeki64(output, 0, SEEK_SET);
    SetEndOfFile(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(output))));
    fclose(output);
    output = nullptr;
  }
  try {
    RemoveScratchFolder(context);
  } catch (const std::exception&) {
    // Out of memory even so: the folder stays for the next run here to clear, and the rest of the
    // clean-up goes on, the lock let go included.
  }
  ReleaseScratchLock(context);
  context.exit_status = 1;
}

void PrintInterrupted(const ConverterContext& context) {
  // The terminal's ^C, or ffmpeg's progress cut off, may stand on the line.
  fflush(stdout);
  StartFreshLine();
  PrintColored(kRed, "Unable to convert %s: interrupted\n", context.input_path);
}

void AbandonOutOfMemory(const ConverterContext& context, FILE*& output) {
  g_clean_up_room.reset();
  PrintColored(kRed, "Unable to convert %s: out of memory\n", context.input_path);
  AbandonConversion(context, output);
}
