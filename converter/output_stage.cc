#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include "converter/path_checks.h"
#include "converter/scratch_folder.h"
#include "converter/stages.h"
#include "platform/interrupt.h"
#include "platform/output_head.h"
#include "platform/pack_files.h"
#include "platform/platform.h"
#include "step_kit/step_kit.h"
#include "support/console.h"

namespace {

// Closes a refused output, and deletes it where this run created it: by where it really is, for
// the path may be a link whose target this run made, and only while the file there is still the
// one this run made, for that path may lead elsewhere by then; returns nothing.
void DropRefusedOutput(FILE*& output, bool created) {
  std::vector<char> made(created ? 4096 : 0);
  FileIdentity identity = {};
  if (created) {
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(output)));
    const DWORD length =
        GetFinalPathNameByHandleA(file, made.data(), static_cast<DWORD>(made.size()), 0);
    if (length == 0 || length >= made.size() || !IdentityOfOpenFile(output, &identity)) {
      made.clear();
    }
  }
  fclose(output);
  output = nullptr;
  if (!made.empty()) DeleteOwnFile(made.data(), identity);
}

// Returns the output opened for writing as it is, not emptied, and whether this run created it,
// told by the exclusive creation itself (a look at the name before the open, as OPEN_ALWAYS
// takes under wine, may be stale by then: it is never trusted); null when it cannot be opened.
// No other handle may share it: a second conversion writing the same output, or an output that
// is another conversion's lock, is refused here.
FILE* OpenOutput(const char* path, bool& created) {
  const DWORD access = OutputAccess();
  HANDLE file = CreateFileA(path, access, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  created = file != INVALID_HANDLE_VALUE;
  if (!created) {
    file = CreateFileA(path, access, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  // A pipe whose other end only reads lets nobody read this end: it has no head to check either.
  if (file == INVALID_HANDLE_VALUE && access != GENERIC_WRITE &&
      GetLastError() == ERROR_ACCESS_DENIED) {
    file =
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    return nullptr;
  }
  FILE* output = _fdopen(fd, "wb");
  if (output == nullptr) {
    _close(fd);
    return nullptr;
  }
  // Unbuffered: what the packing writes is on its way at once, and what fails fails there.
  setvbuf(output, nullptr, _IONBF, 0);
  return output;
}

// Returns whether the output holds nothing now: a file is cut off through the open handle, a
// pipe or a device has nothing to cut.
bool EmptyOutput(FILE* output) {
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(output)));
  return GetFileType(file) != FILE_TYPE_DISK || SetEndOfFile(file);
}

// Empties the output checked, then extracts the frames into it.
void RunEmptiedOutputStage(const ConverterContext& context, FILE*& output) {
  esi::conditional_step([&] { return !EmptyOutput(output); },
                        [&] {
                          PrintColored(kRed, "Unable to create: %s\n", context.output_path);
                          fclose(output);
                          output = nullptr;
                          RemoveScratchFolder(context);
                          context.exit_status = 1;
                          return 0;
                        },
                        [&] {
                          try {
                            RunExtractionStage(context, output);
                          } catch (const std::exception&) {
                            AbandonOutOfMemory(context, output);
                          }
                          return 0;
                        });
}

// Refuses the output if what is open shows to be what must not be written.
void RunCreatedOutputCheck(const ConverterContext& context, FILE*& output, bool created) {
  const char* format = nullptr;
  bool users_file = true;
  esi::conditional_step(
      [&] {
        return FindOpenOutputRefusal(context,
                                     reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(output))),
                                     &format, &users_file);
      },
      [&] {
        PrintColored(kRed, format, context.output_path);
        DropRefusedOutput(output, created && !users_file);
        context.exit_status = 1;
        return 0;
      },
      [&] {
        RunEmptiedOutputStage(context, output);
        return 0;
      });
}

}  // namespace

void RunOutputStage(const ConverterContext& context) {
  bool created = false;
  FILE* output = OpenOutput(context.output_path, created);
  esi::conditional_step([&] { return output == nullptr; },
                        [&] {
                          // An interruption ends the wait to open a FIFO no one reads yet.
                          const bool interrupted = Interrupted();
                          if (!interrupted) {
                            PrintColored(kRed, "Unable to create: %s\n", context.output_path);
                          }
                          RemoveScratchFolder(context);
                          context.exit_status = 1;
                          if (interrupted) {
                            ReleaseScratchLock(context);
                            PrintInterrupted(context);
                          }
                          return 0;
                        },
                        [&] {
                          RunCreatedOutputCheck(context, output, created);
                          return 0;
                        });
}
