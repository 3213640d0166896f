#include <cstring>
#include <sstream>
#include <string>

#include "converter/path_checks.h"
#include "converter/stages.h"
#include "frame_pack/frame_pack.h"
#include "platform/output_head.h"
#include "step_kit/step_kit.h"
#include "support/console.h"

namespace {

// Returns whether the options have ffmpeg name the frames from the clock (-strftime), which
// writes every frame of a second under one name, each over the one before.
bool NamesFramesByDate(const std::string& options) {
  std::istringstream words(options);
  for (std::string word; words >> word;) {
    if (word != "-strftime" && word.rfind("-strftime:", 0) != 0) continue;
    std::string value;
    words >> value;
    for (const char* off : {"0", "false", "no", "n", "off", "disable"}) {
      if (value == off) value.clear();
    }
    if (!value.empty()) return true;
  }
  return false;
}

// Returns whether the paths must be refused, with the red line's format and its argument.
bool FindRefusal(const ConverterContext& context, const char** format, const char** argument) {
  *argument = context.output_path;
  if (LiesInside(context.input_path, context.scratch_folder) ||
      HeldLiesInside(context.input, context.scratch_folder)) {
    *format = "%s lies inside the scratch folder lib/temp.\n";
    *argument = context.input_path;
  } else if (LiesInside(context.output_path, context.scratch_folder)) {
    *format = "%s lies inside the scratch folder lib/temp.\n";
  } else if (IsHeldAs(context.input, context.output_path)) {
    *format = "Output would overwrite the input: %s\n";
  } else if (SameFile(kFfmpegPath, context.output_path)) {
    *format = "Output would overwrite ffmpeg: %s\n";
  } else if (SameFile(context.lock_path, context.output_path)) {
    *format = "Output would overwrite the lock file: %s\n";
  } else if (IsStandardStream(context.output_path)) {
    *format = "Output is also standard output or error: %s\n";
  } else if (!QuotesCleanly(context.input_path)) {
    *format = "Unable to pass the path to ffmpeg: %s\n";
    *argument = context.input_path;
  } else if (NamesFramesByDate(context.options)) {
    *format = "Unable to convert %s: -strftime names the frames by the clock, not by number\n";
    *argument = context.input_path;
  } else if (FormatFfmpegCommand(context) < 0) {
    *format = "Command line too long for: %s\n";
    *argument = context.input_path;
  } else {
    return false;
  }
  return true;
}

// Returns whether the output open is a file marked read-only, which Windows never opens for
// writing; an administrator, or root natively, could, and would empty what the user protected.
bool IsReadOnlyFile(HANDLE output) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileType(output) == FILE_TYPE_DISK && GetFileInformationByHandle(output, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Returns whether the open output is a file with content that does not begin as a frame pack: a
// count alone, or a count and a first record carrying offset 4. A video named as the output by a
// slip (the arguments swapped) is such a file, and so is one that cannot be read to tell.
bool HoldsSomethingElse(HANDLE output) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(output) != FILE_TYPE_DISK) return false;
  if (!GetFileInformationByHandle(output, &info)) return true;
  const uint64_t size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size == 0 || size == kCountSize) return false;
  const unsigned char first_offset[] = {kCountSize, 0, 0, 0};  // little-endian
  unsigned char head[kCountSize + kRecordHeaderSize];
  size_t got = 0;
  return !ReadOutputHead(output, head, sizeof head, &got) || got != sizeof head ||
         std::memcmp(head + kCountSize + 4, first_offset, sizeof first_offset) != 0;
}

}  // namespace

bool FindOpenOutputRefusal(const ConverterContext& context, HANDLE output, const char** format,
                           bool* users_file) {
  *users_file = true;
  if (SameHeldFile(output, context.input)) {
    *format = "Output would overwrite the input: %s\n";
  } else if (IsHeldAs(output, kFfmpegPath)) {
    *format = "Output would overwrite ffmpeg: %s\n";
  } else if (SameHeldFile(output, context.lock) || IsHeldAs(output, context.lock_path)) {
    *format = "Output would overwrite the lock file: %s\n";
  } else if (IsHeldStandardStream(output)) {
    *format = "Output is also standard output or error: %s\n";
  } else if (IsReadOnlyFile(output)) {
    *format = "Unable to create: %s\n";
  } else if (HeldLiesInside(output, context.scratch_folder) ||
             LiesInside(context.output_path, context.scratch_folder)) {
    *format = "%s lies inside the scratch folder lib/temp.\n";
    *users_file = false;
  } else if (HoldsSomethingElse(output)) {
    *format = "Output would overwrite a file that is no frame pack: %s\n";
  } else {
    return false;
  }
  return true;
}

void RunRefusalCheck(const ConverterContext& context) {
  const char* format = nullptr;
  const char* argument = nullptr;
  esi::conditional_step([&] { return FindRefusal(context, &format, &argument); },
                        [&] {
                          PrintColored(kRed, format, argument);
                          context.exit_status = 1;
                          return 0;
                        },
                        [&] {
                          RunOutputStage(context);
                          return 0;
                        });
}
