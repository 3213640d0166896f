// framepack-inspect's own command line: its version, and what it tells scripts.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/black_box/test_util.h"

namespace {

constexpr char kInspectUsage[] =
    "usage: framepack-inspect PACK [--json] [--extract DIR]\n"
    "       framepack-inspect --version\n";

class InspectTest : public WorkFolderTest {
 protected:
  // Returns the result of framepack-inspect with its standard error in the same pipe as its
  // standard output.
  RunResult InspectMerged(const std::vector<std::string>& args) const {
    RunOptions options;
    options.merge_stderr = true;
    return RunProgram(INSPECT_EXE, args, folder_, options);
  }
};

// Returns a whole JPEG image whose comment is body, as the inspector checks one.
std::string Jpeg(const std::string& body) { return JpegImage(body); }

TEST_F(InspectTest, VersionIsTheProjectsOwn) {
  const RunResult run = Inspect({"--version"});
  EXPECT_EQ(run.out, std::string("framepack-inspect ") + VERSION + "\n");
  EXPECT_EQ(run.status, 0);
}

TEST_F(InspectTest, WrongCommandLinesGetTheUsageOnStandardError) {
  struct Case {
    std::vector<std::string> args;
    std::string before_usage;  // what is said of the arguments first
  };
  const Case cases[] = {
      {{}, ""},
      {{"--version", "extra"}, ""},
      {{"pack.bin", "--extract"}, ""},
      {{"pack.bin", "--json", "--json"}, ""},
      {{"pack.bin", "other.bin"}, ""},
      {{"--json"}, ""},
      {{"pack.bin", "--jsonl"}, "unknown option: --jsonl\n"},
      {{"--bogus", "pack.bin"}, "unknown option: --bogus\n"},
      {{"-x", "pack.bin", "--json"}, "unknown option: -x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(Inspect(c.args).out, "");
    const RunResult run = InspectMerged(c.args);
    EXPECT_EQ(run.out, c.before_usage + kInspectUsage);
    EXPECT_EQ(run.status, 1);
  }
  EXPECT_FALSE(Exists(At("pack.bin")));
}

// Returns the JSON of a frame of the size given at offset, its picture 16 by 16 as Jpeg's.
std::string JsonFrame(size_t offset, const std::string& frame) {
  return "{\"offset\": " + std::to_string(offset) + ", \"size\": " + std::to_string(frame.size()) +
         ", \"width\": 16, \"height\": 16}";
}

// The JSON members for a pack whose frames all hold Jpeg's picture.
constexpr char kJpegPictureJson[] =
    "\"width\": 16, \"height\": 16, \"sampling\": \"4:2:0\", \"progressive\": false, ";

TEST_F(InspectTest, OptionsComeBeforeOrAfterThePack) {
  const std::string pack = PackOf({Jpeg("one"), Jpeg("two")});
  WriteFile(At("pack.bin"), pack);
  const std::string json = "{\"frame_count\": 2, \"pack_size\": " + std::to_string(pack.size()) +
                           ", " + kJpegPictureJson + "\"frames\": [" + JsonFrame(4, Jpeg("one")) +
                           ", " + JsonFrame(12 + Jpeg("one").size(), Jpeg("two")) + "]}\n";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--json", "pack.bin"},
                                               {"--extract", "out", "pack.bin", "--json"},
                                               {"--json", "--extract", "out", "pack.bin"},
                                               {"pack.bin", "--extract", "out", "--json"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    RemoveAll(At("out"));
    const RunResult run = InspectMerged(args);
    EXPECT_EQ(run.out, json);
    EXPECT_EQ(run.status, 0);
    const bool extracted = std::find(args.begin(), args.end(), "--extract") != args.end();
    EXPECT_EQ(ReadFile(At("out/frame00002.jpg")), extracted ? Jpeg("two") : "<missing>");
  }
  // After "--" a name is a name, even one that looks like an option.
  WriteFile(At("--json"), pack);
  const RunResult named = InspectMerged({"--json", "--", "--json"});
  EXPECT_EQ(named.out, json);
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(ReadFile(At("pack.bin")), pack);
}

// Returns the names in the folder, sorted, with what each holds ("<link> target" for a link,
// "<folder>" for a folder); "<missing>" for no folder.
std::string Contents(const std::string& folder) {
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return "<missing>";
  std::vector<std::string> entries;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat st;
    char target[4096] = {};
    if (lstat(path.c_str(), &st) != 0) {
      entries.push_back(name + ": <gone>");
    } else if (S_ISLNK(st.st_mode)) {
      entries.push_back(name + ": <link> " +
                        std::string(target, readlink(path.c_str(), target, sizeof target - 1)));
    } else if (S_ISDIR(st.st_mode)) {
      entries.push_back(name + ": <folder>");
    } else {
      entries.push_back(name + ": " + ReadFile(path));
    }
  }
  closedir(listing);
  std::sort(entries.begin(), entries.end());
  std::string contents;
  for (const std::string& entry : entries) contents += entry + "\n";
  return contents;
}

// Writes a sparse pack of one frame of size bytes to path: a whole JPEG image whose scan data,
// zeros, is never written.
void WriteSparsePack(const std::string& path, uint32_t size) {
  const std::string pack = U32(1) + U32(size) + U32(4) + JpegHead("big");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, pack.data(), pack.size(), 0), static_cast<ssize_t>(pack.size()));
  ASSERT_EQ(pwrite(fd, "\xff\xd9", 2, 12 + size - 2), 2);
  close(fd);
}

// How long a run on a sparse pack may take to begin its first frame: it checks the whole pack
// first, 2 GiB of scan data, which takes half a minute under valgrind on a busy machine.
constexpr double kSparsePackCheckSeconds = 120;

// Returns size bytes of the file at position, or "<unreadable>".
std::string BytesAt(const std::string& path, uint64_t position, size_t size) {
  std::string bytes(size, '\0');
  const int fd = open(path.c_str(), O_RDONLY);
  const ssize_t got = fd < 0 ? -1 : pread(fd, &bytes[0], size, static_cast<off_t>(position));
  if (fd >= 0) close(fd);
  return got == static_cast<ssize_t>(size) ? bytes : "<unreadable>";
}

TEST_F(InspectTest, JsonDescribesASoundPack) {
  std::string long_pack = U32(17);
  std::string long_frames;
  for (uint32_t i = 0; i < 17; ++i) {
    long_frames += std::string(i == 0 ? "" : ", ") + JsonFrame(long_pack.size(), Jpeg("x"));
    long_pack += Record(static_cast<uint32_t>(long_pack.size()), Jpeg("x"));
  }
  const std::string two = PackOf({Jpeg("one"), Jpeg("three")});
  struct Case {
    std::string pack, json;
  };
  const Case cases[] = {
      {U32(0),
       "{\"frame_count\": 0, \"pack_size\": 4, \"width\": null, \"height\": null, "
       "\"sampling\": null, \"progressive\": null, \"frames\": []}\n"},
      {two, "{\"frame_count\": 2, \"pack_size\": " + std::to_string(two.size()) + ", " +
                kJpegPictureJson + "\"frames\": [" + JsonFrame(4, Jpeg("one")) + ", " +
                JsonFrame(12 + Jpeg("one").size(), Jpeg("three")) + "]}\n"},
      // No summary for scripts, however many frames.
      {long_pack, "{\"frame_count\": 17, \"pack_size\": " + std::to_string(long_pack.size()) +
                      ", " + kJpegPictureJson + "\"frames\": [" + long_frames + "]}\n"},
  };
  for (const Case& c : cases) {
    WriteFile(At("pack.bin"), c.pack);
    const RunResult run = InspectMerged({"pack.bin", "--json"});
    EXPECT_EQ(run.out, c.json);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(ReadFile(At("pack.bin")) == c.pack);
  }
}

// Each frame's picture, from its frame header, and what all the frames share: in the listing one
// line, in the JSON the frames' sizes and four members that are null where the frames differ.
TEST_F(InspectTest, ToldThePictureTheFramesHold) {
  struct Frame {
    std::string bytes;
    int width, height;
  };
  const auto image = [](int width, int height, const std::vector<int>& factors, bool progressive) {
    return Frame{JpegImageOf(width, height, factors, progressive, kJpegExif), width, height};
  };
  const Frame baseline = image(240, 240, {0x22, 0x11, 0x11}, false);
  const Frame small = image(120, 90, {0x22, 0x11, 0x11}, false);
  const Frame narrow = image(100, 240, {0x22, 0x11, 0x11}, false);
  const Frame full = image(240, 240, {0x11, 0x11, 0x11}, false);
  const Frame grey = image(320, 200, {0x11}, false);
  const Frame progressive = image(64, 48, {0x21, 0x11, 0x11}, true);
  const Frame odd = image(8, 8, {0x22, 0x12, 0x11}, false);
  struct Case {
    std::vector<Frame> frames;
    std::string line;  // after "picture: "
    std::string json;  // the four members
  };
  const Case cases[] = {
      {{baseline, baseline},
       "240x240, baseline, 4:2:0",
       R"("width": 240, "height": 240, "sampling": "4:2:0", "progressive": false)"},
      {{full},
       "240x240, baseline, 4:4:4",
       R"("width": 240, "height": 240, "sampling": "4:4:4", "progressive": false)"},
      {{grey},
       "320x200, baseline, grey",
       R"("width": 320, "height": 200, "sampling": "grey", "progressive": false)"},
      {{progressive},
       "64x48, progressive, 4:2:2",
       R"("width": 64, "height": 48, "sampling": "4:2:2", "progressive": true)"},
      {{odd},
       "8x8, baseline, 2x2,1x2,1x1",
       R"("width": 8, "height": 8, "sampling": "2x2,1x2,1x1", "progressive": false)"},
      {{baseline, small, baseline},
       "frames differ: 2 sizes, baseline, 4:2:0",
       R"("width": null, "height": null, "sampling": "4:2:0", "progressive": false)"},
      {{baseline, narrow},
       "frames differ: 2 sizes, baseline, 4:2:0",
       R"("width": null, "height": 240, "sampling": "4:2:0", "progressive": false)"},
      {{baseline, full},
       "frames differ: 240x240, baseline, 2 samplings",
       R"("width": 240, "height": 240, "sampling": null, "progressive": false)"},
      {{baseline, small, progressive, grey},
       "frames differ: 4 sizes, baseline and progressive, 3 samplings",
       R"("width": null, "height": null, "sampling": null, "progressive": null)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> bodies;
    for (const Frame& frame : c.frames) bodies.push_back(frame.bytes);
    const std::string pack = PackOf(bodies);
    WriteFile(At("pack.bin"), pack);
    std::string listing =
        "frames: " + std::to_string(c.frames.size()) + "\npicture: " + c.line + "\n";
    std::string json = "{\"frame_count\": " + std::to_string(c.frames.size()) +
                       ", \"pack_size\": " + std::to_string(pack.size()) + ", " + c.json +
                       ", \"frames\": [";
    size_t offset = 4;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      const Frame& frame = c.frames[i];
      listing += "frame " + std::to_string(i + 1) + ": offset " + std::to_string(offset) +
                 ", size " + std::to_string(frame.bytes.size()) + "\n";
      json += (i == 0 ? "" : ", ") + std::string("{\"offset\": ") + std::to_string(offset) +
              ", \"size\": " + std::to_string(frame.bytes.size()) +
              ", \"width\": " + std::to_string(frame.width) +
              ", \"height\": " + std::to_string(frame.height) + "}";
      offset += 8 + frame.bytes.size();
    }
    json += "]}\n";
    const RunResult listed = InspectMerged({"pack.bin"});
    EXPECT_EQ(listed.out, listing);
    EXPECT_EQ(listed.status, 0);
    const RunResult described = InspectMerged({"pack.bin", "--json"});
    EXPECT_EQ(described.out, json);
    EXPECT_EQ(described.status, 0);
  }
  // No frames, no picture.
  WriteFile(At("pack.bin"), U32(0));
  EXPECT_EQ(InspectMerged({"pack.bin"}).out, "frames: 0\n");
}

TEST_F(InspectTest, JsonAndExtractionTogether) {
  const std::string pack = PackOf({Jpeg("one"), Jpeg("three")});
  WriteFile(At("パック.bin"), pack);
  const RunResult run = Inspect({"パック.bin", "--extract", "images-é", "--json"});
  EXPECT_EQ(run.out, "{\"frame_count\": 2, \"pack_size\": " + std::to_string(pack.size()) + ", " +
                         kJpegPictureJson + "\"frames\": [" + JsonFrame(4, Jpeg("one")) + ", " +
                         JsonFrame(12 + Jpeg("one").size(), Jpeg("three")) + "]}\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(At("images-é/frame00001.jpg")), Jpeg("one"));
  EXPECT_EQ(ReadFile(At("images-é/frame00002.jpg")), Jpeg("three"));
  EXPECT_FALSE(Exists(At("images-é/frame00003.jpg")));
}

TEST_F(InspectTest, JsonIsNeverPrintedForABrokenPack) {
  const std::string good = U32(1) + Record(4, Jpeg("one"));
  struct Case {
    std::string pack, message;
  };
  const std::string unsound = "pack.bin: not a sound frame pack: ";
  const Case cases[] = {
      {"", unsound + "shorter than a frame count\n"},
      {U32(2) + Record(4, Jpeg("one")), unsound + "count says 2 frames, the file holds 1\n"},
      {U32(1) + Record(5, Jpeg("one")), unsound + "frame 1 carries offset 5 but stands at 4\n"},
      {good + "x", unsound + "1 bytes follow the last frame\n"},
      {U32(1) + Record(4, "no jpeg"), unsound + "frame 1 is not a JPEG image\n"},
      {PackOf({Jpeg("one"), Jpeg("two") + Jpeg("three")}),
       unsound + "frame 2 holds more than one image\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    WriteFile(At("pack.bin"), c.pack);
    EXPECT_EQ(Inspect({"pack.bin", "--json"}).out, "");
    const RunResult run = InspectMerged({"pack.bin", "--json"});
    EXPECT_EQ(run.out, c.message);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(ReadFile(At("pack.bin")) == c.pack);
  }
  const RunResult missing = InspectMerged({"manquée-日本.bin", "--json"});
  EXPECT_EQ(missing.out, "Unable to open: manquée-日本.bin\n");
  EXPECT_EQ(missing.status, 1);
}

TEST_F(InspectTest, FailedExtractionPrintsNoJson) {
  WriteFile(At("pack.bin"), U32(1) + Record(4, Jpeg("one")));
  WriteFile(At("file"), "in the way");
  EXPECT_EQ(Inspect({"pack.bin", "--json", "--extract", "file"}).out, "");
  const RunResult run = InspectMerged({"pack.bin", "--json", "--extract", "file"});
  EXPECT_EQ(run.out, "Unable to create: file" + kSeparator + "frame00001.jpg\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(At("file")), "in the way");
}

TEST_F(InspectTest, HelpGoesToStandardOutput) {
  const std::string help =
      std::string(kInspectUsage) +
      "       framepack-inspect --help\n"
      "Checks that PACK is a sound frame pack whose frames are JPEG images, and lists them.\n"
      "  --json         print one JSON object instead, every frame listed\n"
      "  --extract DIR  write the frames out as DIR" +
      kSeparator +
      "frame00001.jpg and so on, as new files:\n"
      "                 it stops at a name that exists and removes what it wrote\n" +
      (kWindowsBuild ? "  --help, -h, /? print this text\n"
                     : "  --help, -h     print this text\n") +
      "Exit status 0 for a sound pack, 1 otherwise.\n";
  std::vector<std::string> switches = {"--help", "-h"};
  if (kWindowsBuild) switches.push_back("/?");
  for (const std::string& option : switches) {
    SCOPED_TRACE(option);
    const RunResult run = Inspect({option});
    EXPECT_EQ(run.out, help);
    EXPECT_EQ(run.status, 0);
  }
}

// What is at a frame's name in the folder extraction writes to: it stays exactly as it was, and
// the frames written before it are removed again.
TEST_F(InspectTest, ExtractionNeverReplacesWhatIsThere) {
  const std::string pack = PackOf({Jpeg("one"), Jpeg("two"), Jpeg("three")});
  WriteFile(At("settings.ini"), "the user's settings");
  struct Case {
    std::string what;
    std::function<void()> make;  // puts it at images/frame00002.jpg
  };
  const std::string taken = At("images/frame00002.jpg");
  const Case cases[] = {
      {"a file of the user's", [&] { WriteFile(taken, "the user's photo"); }},
      {"an empty file", [&] { WriteFile(taken, ""); }},
      {"the pack itself", [&] { WriteFile(taken, pack); }},
      {"a folder", [&] { mkdir(taken.c_str(), 0755); }},
      {"a link to the user's settings",
       [&] { ASSERT_EQ(symlink(At("settings.ini").c_str(), taken.c_str()), 0); }},
      {"a link to nothing", [&] { ASSERT_EQ(symlink(At("nowhere").c_str(), taken.c_str()), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveAll(At("images"));
    mkdir(At("images").c_str(), 0755);
    WriteFile(At("images/notes.txt"), "notes");
    c.make();
    const std::string before = Contents(At("images"));
    WriteFile(At("pack.bin"), pack);
    // The pack may be the very file at the name: read it from there.
    const std::string pack_name =
        c.what == "the pack itself" ? "images/frame00002.jpg" : "pack.bin";
    const RunResult run = InspectMerged({pack_name, "--extract", "images"});
    EXPECT_EQ(run.out,
              "Unable to create: images" + kSeparator + "frame00002.jpg: it exists already\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Contents(At("images")), before);
    EXPECT_EQ(ReadFile(At("settings.ini")), "the user's settings");
    EXPECT_FALSE(Exists(At("nowhere")));
    EXPECT_TRUE(ReadFile(At("pack.bin")) == pack);
  }
}

TEST_F(InspectTest, FailedExtractionLeavesTheFolderAsItFoundIt) {
  // The second frame does not fit on the disk, after the first was written.
  std::string reason;
  if (!MountSmallDisk(At("small"), 1, &reason)) GTEST_SKIP() << reason;
  const std::string pack = PackOf({Jpeg("one"), JpegImage("two", 2 << 20)});
  WriteFile(At("pack.bin"), pack);
  mkdir(At("small/kept").c_str(), 0755);
  WriteFile(At("small/kept/notes.txt"), "notes");
  for (const std::string folder : {"small/made", "small/kept"}) {
    SCOPED_TRACE(folder);
    const std::string before = Contents(At(folder));
    const RunResult run = InspectMerged({"pack.bin", "--extract", folder});
    EXPECT_EQ(run.out, "Unable to write: " + folder + kSeparator + "frame00002.jpg\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Contents(At(folder)), before);
  }
}

// The listing stands for a run that did all it was asked: one that cannot be printed fails the
// run, whose frames then go again, as after any failed extraction.
TEST_F(InspectTest, ExtractionWhoseListingCannotBePrintedKeepsNothing) {
  const std::string pack = PackOf({Jpeg("one"), Jpeg("two")});
  WriteFile(At("pack.bin"), pack);
  mkdir(At("kept").c_str(), 0755);
  WriteFile(At("kept/notes.txt"), "notes");
  struct Case {
    const char* what;
    bool pipe_closed;  // else standard output not open at all
  };
  for (const Case& c : {Case{"a pipe nobody reads", true}, Case{"not open", false}}) {
    for (const std::string folder : {"made", "kept"}) {
      for (const bool json : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + ", into " + folder + (json ? ", --json" : ""));
        const std::string before = Contents(At(folder));
        RunOptions options;
        options.output_closed = c.pipe_closed;
        options.streams_closed = !c.pipe_closed;
        options.quiet = true;
        std::vector<std::string> args = {"pack.bin", "--extract", folder};
        if (json) args.push_back("--json");
        EXPECT_EQ(RunProgram(INSPECT_EXE, args, folder_, options).status, 1);
        EXPECT_EQ(Contents(At(folder)), before);
        EXPECT_EQ(ReadFile(At("pack.bin")), pack);
      }
    }
  }
}

TEST_F(InspectTest, FolderThatCannotBeMadeIsNamedWithTheReason) {
  WriteFile(At("pack.bin"), U32(1) + Record(4, Jpeg("one")));
  const RunResult run = InspectMerged({"pack.bin", "--extract", "a/b/c"});
  ExpectLineWithReason(run.out, "Unable to make the folder: a/b/c: ", "No such file or directory");
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(Exists(At("a")));
}

// Windows makes "y " as "y" and "a./b" as "a\b": the frames would not be where they were asked.
TEST_F(InspectTest, FolderNameEndingInASpaceOrDot) {
  WriteFile(At("pack.bin"), U32(1) + Record(4, Jpeg("one")));
  for (const std::string folder : {"y ", "y.", "a./b", "a /b"}) {
    SCOPED_TRACE("[" + folder + "]");
    const std::string first = folder.substr(0, folder.find('/'));
    const RunResult run = InspectMerged({"pack.bin", "--extract", folder});
    if (kWindowsBuild) {
      EXPECT_EQ(run.out, "Unable to extract into \"" + folder +
                             "\": Windows drops the spaces and dots that end a folder name\n");
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(Contents(folder_), "lib: <folder>\npack.bin: " + ReadFile(At("pack.bin")) + "\n");
    } else if (folder.find('/') == std::string::npos) {
      // POSIX keeps every name as written.
      EXPECT_EQ(run.out, "frames: 1\npicture: 16x16, baseline, 4:2:0\nframe 1: offset 4, size " +
                             std::to_string(Jpeg("one").size()) + "\n");
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(ReadFile(At(folder + "/frame00001.jpg")), Jpeg("one"));
      RemoveAll(At(folder));
    }
  }
}

TEST_F(InspectTest, EmptyFolderNameIsRefused) {
  WriteFile(At("pack.bin"), U32(1) + Record(4, Jpeg("one")));
  const RunResult run = InspectMerged({"pack.bin", "--extract", ""});
  EXPECT_EQ(run.out, "Unable to extract into a folder without a name\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(Exists("/frame00001.jpg"));
  EXPECT_EQ(Contents(folder_), "lib: <folder>\npack.bin: " + ReadFile(At("pack.bin")) + "\n");
}

// A frame over 2 GiB is copied a piece at a time: natively within an address space smaller than
// the frame, on Windows past the 2 GiB that one write of its C run time can take.
TEST_F(InspectTest, FramesPast2GiBAreExtractedWhole) {
  const uint32_t size = (uint32_t{1} << 31) + 100;
  WriteSparsePack(At("big.pack"), size);
  RunOptions options;
  options.merge_stderr = true;
  if (!kWindowsBuild && !UnderMemoryTool()) options.address_space = rlim_t{1} << 30;
  const RunResult run =
      RunProgram(INSPECT_EXE, {"big.pack", "--extract", "images"}, folder_, options);
  EXPECT_EQ(run.out, "frames: 1\npicture: 16x16, baseline, 4:2:0\nframe 1: offset 4, size " +
                         std::to_string(size) + "\n");
  EXPECT_EQ(run.status, 0);
  const std::string frame = At("images/frame00001.jpg");
  EXPECT_EQ(FileSize(frame), static_cast<long long>(size));
  EXPECT_EQ(BytesAt(frame, 0, 2), "\xff\xd8");
  EXPECT_EQ(BytesAt(frame, size / 2, 2), std::string(2, '\0'));
  EXPECT_EQ(BytesAt(frame, size - 2, 2), "\xff\xd9");
  unlink(frame.c_str());
  unlink(At("big.pack").c_str());
}

TEST_F(InspectTest, InterruptedExtractionRemovesItsFrames) {
  WriteSparsePack(At("big.pack"), (uint32_t{1} << 31) + 100);
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal_number));
    if (!CatchableOnTarget(signal_number)) {
      printf("%s not tried: %s\n", strsignal(signal_number), kWineEndsOnTermAndHangUp);
      continue;
    }
    RunOptions options;
    options.merge_stderr = true;
    const StartedRun started =
        StartProgram(INSPECT_EXE, {"big.pack", "--extract", "images"}, folder_, options);
    ASSERT_TRUE(WaitFor([&] { return FileSize(At("images/frame00001.jpg")) > 0; },
                        kSparsePackCheckSeconds));
    kill(started.pid, signal_number);
    const RunResult run = FinishRun(started);
    EXPECT_EQ(run.out, "Unable to extract the frames: interrupted\n");
    EXPECT_EQ(run.status, InterruptedStatus(signal_number));
    EXPECT_FALSE(Exists(At("images")));
  }
  unlink(At("big.pack").c_str());
}

TEST_F(InspectTest, InterruptedExtractionWhoseFolderWasSwappedForALinkRemovesNoFolder) {
  // The folder it made is moved away while a frame is copied, and a link to an empty folder of
  // the user's put in its place: neither the link nor that folder is the extraction's to remove.
  WriteSparsePack(At("big.pack"), (uint32_t{1} << 31) + 100);
  mkdir(At("empty").c_str(), 0755);
  RunOptions options;
  options.merge_stderr = true;
  const StartedRun started =
      StartProgram(INSPECT_EXE, {"big.pack", "--extract", "images"}, folder_, options);
  ASSERT_TRUE(
      WaitFor([&] { return FileSize(At("images/frame00001.jpg")) > 0; }, kSparsePackCheckSeconds));
  ASSERT_EQ(rename(At("images").c_str(), At("moved").c_str()), 0);
  ASSERT_EQ(symlink("empty", At("images").c_str()), 0);
  kill(started.pid, SIGINT);
  const RunResult run = FinishRun(started);
  EXPECT_EQ(run.out, "Unable to extract the frames: interrupted\n");
  EXPECT_EQ(run.status, InterruptedStatus(SIGINT));
  struct stat st;
  EXPECT_TRUE(lstat(At("empty").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  EXPECT_TRUE(lstat(At("images").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
  unlink(At("moved/frame00001.jpg").c_str());
  unlink(At("big.pack").c_str());
}

TEST_F(InspectTest, FolderSwappedForALinkWhileExtractingGetsTheFramesInsideItNotElsewhere) {
  // The folder it made is moved away while the first frame is copied, and a link to a folder of
  // the user's put in its place: the second frame goes into the folder made, wherever it is now,
  // never into the user's.
  SKIP_ON_WINDOWS_BUILD(
      "Windows keeps a folder held open from being moved; a Unix rename beside wine does not");
  constexpr uint32_t kFirst = 64u << 20;
  const std::string head = U32(2) + U32(kFirst) + U32(4) + JpegHead("first");
  const std::string tail =
      "\xff\xd9" + U32(static_cast<uint32_t>(Jpeg("two").size())) + U32(12 + kFirst) + Jpeg("two");
  const int fd = open(At("two.pack").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), 12 + kFirst - 2),
            static_cast<ssize_t>(tail.size()));
  close(fd);
  mkdir(At("user").c_str(), 0755);
  WriteFile(At("user/notes.txt"), "the user's notes");
  RunOptions options;
  options.merge_stderr = true;
  const StartedRun started =
      StartProgram(INSPECT_EXE, {"two.pack", "--extract", "images"}, folder_, options);
  ASSERT_TRUE(WaitFor([&] { return Exists(At("images/frame00001.jpg")); }, 20));
  kill(started.pid, SIGSTOP);
  ASSERT_EQ(rename(At("images").c_str(), At("moved").c_str()), 0);
  ASSERT_EQ(symlink("user", At("images").c_str()), 0);
  kill(started.pid, SIGCONT);
  const RunResult run = FinishRun(started);
  EXPECT_EQ(Contents(At("user")), "notes.txt: the user's notes\n");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(FileSize(At("moved/frame00001.jpg")), kFirst);
  EXPECT_EQ(ReadFile(At("moved/frame00002.jpg")), Jpeg("two"));
}

// Returns the result of framepack-inspect on the pack name, killed should it not end at once.
RunResult InspectNotWaiting(const std::string& folder, const std::string& name) {
  RunOptions options;
  options.merge_stderr = true;
  const StartedRun started = StartProgram(INSPECT_EXE, {name, "--json"}, folder, options);
  const bool ended = WaitFor([&] { return !ProcessRunning(started.pid); }, 20);
  if (!ended) kill(-started.pid, SIGKILL);
  EXPECT_TRUE(ended) << "framepack-inspect waited on " << name;
  return FinishRun(started);
}

// Only a regular file is read as a pack; anything else is refused at once.
TEST_F(InspectTest, OnlyARegularFileIsReadAsAPack) {
  mkdir(At("folder.pack").c_str(), 0755);
  // Under wine a Windows program reaches the POSIX devices as well.
  std::vector<std::string> names = {"folder.pack", "/dev/null", "/dev/zero"};
  if (kWindowsBuild) names.push_back("NUL");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const RunResult run = InspectNotWaiting(folder_, name);
    EXPECT_EQ(run.out, name + ": not a regular file\n");
    EXPECT_EQ(run.status, 1);
  }
}

// Windows has no FIFO in a folder, but under wine a Windows program can be given one.
TEST_F(InspectTest, AFifoIsNeverWaitedOn) {
  ASSERT_EQ(mkfifo(At("fifo.pack").c_str(), 0644), 0);
  const RunResult run = InspectNotWaiting(folder_, "fifo.pack");
  EXPECT_EQ(run.out, "fifo.pack: not a regular file\n");
  EXPECT_EQ(run.status, 1);
}

}  // namespace
