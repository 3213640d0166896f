// framepack-inspect: checks a frame pack, tells what it holds, and can write its frames back out.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame_pack/frame_pack.h"
#include "frame_pack/pack_picture.h"
#include "platform/folder.h"
#include "platform/help_switch.h"
#include "platform/interrupt.h"
#include "platform/pack_files.h"
#include "platform/path_spelling.h"
#include "platform/platform.h"
#include "platform/terminal.h"
#include "support/console.h"
#include "support/system_reason.h"
#include "support/version.h"

namespace {

constexpr size_t kListedFrames = 16;
// Frames are copied a piece at a time: no frame needs its size in memory, and no single write
// reaches 2 GiB, which Windows' C run time fails.
constexpr size_t kPieceSize = size_t{1} << 20;

constexpr char kUsage[] =
    "usage: framepack-inspect PACK [--json] [--extract DIR]\n"
    "       framepack-inspect --version\n";

// A frame file that extraction made, by its name in the folder held.
struct MadeFile {
  std::string name;
  FileIdentity id;
};

// Returns whether size bytes at position of pack were copied to frame.
bool CopyFrame(FILE* pack, uint64_t position, uint64_t size, FILE* frame) {
  if (Interrupted() || _fseeki64(pack, static_cast<int64_t>(position), SEEK_SET) != 0) {
    return false;
  }
  std::vector<char> piece(static_cast<size_t>(std::min<uint64_t>(size, kPieceSize)));
  for (uint64_t left = size; left > 0;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
    if (Interrupted() || fread(piece.data(), 1, want, pack) != want ||
        fwrite(piece.data(), 1, want, frame) != want) {
      return false;
    }
    left -= want;
  }
  return true;
}

// Returns whether all that was printed reached standard output: a closed one takes nothing, though
// on Windows the flush alone does not say so.
bool StandardOutputTookAll() { return fflush(stdout) == 0 && !ferror(stdout); }

// Returns whether info was filled with the identity of the folder path leads to.
bool FolderIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
  HANDLE folder =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(folder, info) != FALSE;
  CloseHandle(folder);
  return known;
}

// Returns whether every frame was written to folder as a new file frame00001.jpg and so on, and
// then report returned true. The folder is held open from the start and every frame made and
// deleted inside it, whatever its name comes to lead to meanwhile. On failure the files made are
// deleted again, and the folder too if it was made for them and is still that folder: one put in
// its place meanwhile, or a link there, is somebody else's.
bool ExtractFrames(FILE* pack, const std::vector<PackRecord>& records, const std::string& folder,
                   const std::function<bool()>& report) {
  BY_HANDLE_FILE_INFORMATION made_folder = {};
  const bool created = CreateDirectoryA(folder.c_str(), nullptr);
  // Whatever is there already (a folder to fill, a drive's root that refuses to be made) is
  // opened as it is; a folder that cannot be made where nothing is has a reason of its own.
  const DWORD error = created ? 0 : GetLastError();
  if (!created && GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
    PrintText(stderr, "Unable to make the folder: %s%s\n", folder.c_str(),
              SystemReason(error).c_str());
    return false;
  }
  const bool folder_made = created && FolderIdentity(folder, &made_folder);
  HANDLE held = OpenFolderFollowingLinks(folder.c_str());
  std::vector<MadeFile> made;
  auto undo = [&]() {
    for (auto file = made.rbegin(); file != made.rend(); ++file) {
      DeleteOwnEntry(held, file->name.c_str(), file->id);
    }
    if (held != INVALID_HANDLE_VALUE) CloseFolder(held);
    BY_HANDLE_FILE_INFORMATION there = {};
    if (folder_made && FolderIdentity(folder, &there) &&
        there.dwVolumeSerialNumber == made_folder.dwVolumeSerialNumber &&
        there.nFileIndexHigh == made_folder.nFileIndexHigh &&
        there.nFileIndexLow == made_folder.nFileIndexLow) {
      RemoveDirectoryA(folder.c_str());
    }
    return false;
  };
  for (size_t i = 0; i < records.size(); ++i) {
    char name[32];
    snprintf(name, sizeof name, "frame%05zu.jpg", i + 1);
    const std::string path = folder + PathSeparator() + name;
    FileIdentity id;
    bool exists = false;
    FILE* frame = held == INVALID_HANDLE_VALUE ? nullptr : CreateNewEntry(held, name, &id, &exists);
    if (frame == nullptr) {
      // Whatever has the name, a link included, is the user's and stays as it is.
      PrintText(stderr,
                exists ? "Unable to create: %s: it exists already\n" : "Unable to create: %s\n",
                path.c_str());
      return undo();
    }
    made.push_back({name, id});
    const bool copied =
        CopyFrame(pack, uint64_t{records[i].offset} + kRecordHeaderSize, records[i].size, frame);
    if (fclose(frame) != 0 || !copied) {
      if (Interrupted()) {
        // The terminal's ^C may stand on the line.
        StartFreshLine();
        PrintText(stderr, "Unable to extract the frames: interrupted\n");
      } else {
        PrintText(stderr, "Unable to write: %s\n", path.c_str());
      }
      return undo();
    }
  }
  // A listing that cannot be printed fails the run, which then keeps none of its files.
  if (!report()) return undo();
  if (held != INVALID_HANDLE_VALUE) CloseFolder(held);
  return true;
}

// What the command line asks for.
struct InspectRequest {
  const char* pack = nullptr;
  const char* extract_folder = nullptr;  // null for no extraction
  bool json = false;
};

// Returns whether the argument is one of framepack-inspect's options, here or alone.
bool IsKnownOption(const char* argument) {
  return std::strcmp(argument, "--json") == 0 || std::strcmp(argument, "--extract") == 0 ||
         std::strcmp(argument, "--version") == 0 || IsHelpSwitch(argument);
}

// Returns whether the arguments name one pack and options given at most once each, before or
// after it, filling request; an option it does not know is named on standard error. After "--"
// every argument is a name, "-" included.
bool ParseRequest(int argc, char** argv, InspectRequest* request) {
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    const bool option = !options_end && argument[0] == '-' && argument[1] != '\0';
    if (option && std::strcmp(argument, "--") == 0) {
      options_end = true;
    } else if (option && std::strcmp(argument, "--json") == 0 && !request->json) {
      request->json = true;
    } else if (option && std::strcmp(argument, "--extract") == 0 &&
               request->extract_folder == nullptr && i + 1 < argc) {
      request->extract_folder = argv[++i];
    } else if (option && !IsKnownOption(argument)) {
      PrintText(stderr, "unknown option: %s\n", argument);
      return false;
    } else if (option || request->pack != nullptr) {
      return false;
    } else {
      request->pack = argument;
    }
  }
  return request->pack != nullptr;
}

// Returns the size in bytes of the sound pack that holds records.
unsigned long long PackSize(const std::vector<PackRecord>& records) {
  if (records.empty()) return kCountSize;
  const PackRecord& last = records.back();
  return static_cast<unsigned long long>(last.offset) + kRecordHeaderSize + last.size;
}

// Prints the frame count, the frames' picture and each frame's offset and size, a summary beyond
// kListedFrames, for people; returns nothing.
void PrintListing(const std::vector<PackRecord>& records) {
  printf("frames: %zu\n%s", records.size(), PictureLine(records).c_str());
  if (records.size() <= kListedFrames) {
    for (size_t i = 0; i < records.size(); ++i) {
      printf("frame %zu: offset %u, size %u\n", i + 1, records[i].offset, records[i].size);
    }
    return;
  }
  auto by_size = [](const PackRecord& a, const PackRecord& b) { return a.size < b.size; };
  const auto smallest = std::min_element(records.begin(), records.end(), by_size);
  const auto largest = std::max_element(records.begin(), records.end(), by_size);
  printf("frame sizes: %u to %u bytes; pack size: %llu bytes\n", smallest->size, largest->size,
         PackSize(records));
}

// Prints the frame count, the pack's size, the frames' picture and every frame as one JSON object
// on one line, for scripts; returns nothing.
void PrintJson(const std::vector<PackRecord>& records) {
  printf("{\"frame_count\": %zu, \"pack_size\": %llu, %s\"frames\": [", records.size(),
         PackSize(records), PictureJsonMembers(records).c_str());
  for (size_t i = 0; i < records.size(); ++i) {
    printf("%s{\"offset\": %u, \"size\": %u, \"width\": %u, \"height\": %u}", i == 0 ? "" : ", ",
           records[i].offset, records[i].size, records[i].picture.width, records[i].picture.height);
  }
  printf("]}\n");
}

// Returns 0 when all that was printed reached standard output, else 1 after saying so.
int Answered() {
  if (StandardOutputTookAll()) return 0;
  fprintf(stderr, "Unable to write to standard output\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    printf("framepack-inspect %s\n", kVersion);
    return Answered();
  }
  if (argc == 2 && IsHelpSwitch(argv[1])) {
    printf("%s", kUsage);
    printf(
        "       framepack-inspect --help\n"
        "Checks that PACK is a sound frame pack whose frames are JPEG images, and lists them.\n"
        "  --json         print one JSON object instead, every frame listed\n"
        "  --extract DIR  write the frames out as DIR%cframe00001.jpg and so on, as new files:\n"
        "                 it stops at a name that exists and removes what it wrote\n"
        "  %-14s print this text\n"
        "Exit status 0 for a sound pack, 1 otherwise.\n",
        PathSeparator(), HelpSwitches());
    return Answered();
  }
  InspectRequest request;
  if (!ParseRequest(argc, argv, &request)) {
    fprintf(stderr, "%s", kUsage);
    return 1;
  }
  // An unset variable in a script, say: its frames would land in the root folder.
  if (request.extract_folder != nullptr && *request.extract_folder == '\0') {
    PrintText(stderr, "Unable to extract into a folder without a name\n");
    return 1;
  }
  // The frames would land in a folder of another name than the one asked for.
  const char* not_kept =
      request.extract_folder == nullptr ? nullptr : WhyFolderNameNotKept(request.extract_folder);
  if (not_kept != nullptr) {
    PrintText(stderr, "Unable to extract into \"%s\": %s\n", request.extract_folder, not_kept);
    return 1;
  }
  // An interruption ends an extraction like a failure, its files removed.
  CatchInterrupts();
  bool not_regular = false;
  FILE* pack = OpenRegularFile(request.pack, &not_regular);
  if (pack == nullptr) {
    if (not_regular) {
      PrintText(stderr, "%s: not a regular file\n", request.pack);
    } else {
      PrintText(stderr, "Unable to open: %s\n", request.pack);
    }
    return 1;
  }
  std::vector<PackRecord> records;
  const std::string fault = ReadPack(pack, true, &records);
  if (!fault.empty()) {
    PrintText(stderr, "%s: not a sound frame pack: %s\n", request.pack, fault.c_str());
    fclose(pack);
    return 1;
  }
  const auto report = [&] {
    if (request.json) {
      PrintJson(records);
    } else {
      PrintListing(records);
    }
    return Answered() == 0;
  };
  // Frames first: what is printed stands for a run that did all it was asked.
  const bool done = request.extract_folder == nullptr
                        ? report()
                        : ExtractFrames(pack, records, request.extract_folder, report);
  fclose(pack);
  if (!done) {
    EndAsInterrupted();
    return 1;
  }
  return 0;
}
