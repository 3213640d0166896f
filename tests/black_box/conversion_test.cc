// Whole conversions with a fake ffmpeg: the command it gets, the echo of its output, the pack's
// bytes, the frame order and every way a conversion can fail.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame_pack/frame_pack.h"
#include "tests/black_box/test_util.h"

namespace {

// Fixture for whole conversions, on top of ClipFolderTest, with one check shared by the runs that
// must fail.
class ConversionTest : public ClipFolderTest {
 protected:
  // Expects a failed run: the message after the echo, status 1, an empty output, no scratch folder.
  void ExpectFailure(const RunResult& run, const std::string& message) const {
    // The two line breaks come straight after the banner, so this check fits only runs in which
    // ffmpeg echoed nothing.
    EXPECT_EQ(run.out, kBanner + "\n\n" + message);
    EXPECT_EQ(run.status, 1);
    // Several callers write OldPack() to out.bin first, so a size of zero shows that a failed run
    // does not leave the previous pack in place either.
    EXPECT_EQ(ReadFile(At("out.bin")).size(), 0u);
    EXPECT_FALSE(Exists(At("lib/temp")));
    EXPECT_FALSE(Exists(At("lib/temp.lock")));
  }
};

TEST_F(ConversionTest, FfmpegGetsTheInputAndOptionsAsArguments) {
  // Spaces, quotes, $, backquotes and ; would be split or expanded by a shell, so this name must
  // reach ffmpeg as one untouched argument.
  const std::string odd = "we ird $HOME `id` ;&'(x)^!.mp4";
  WriteFile(At(odd), "video");
  struct Case {
    std::vector<std::string> args;
    std::string received;
  };
  const std::string frames = "[lib/temp/frame%05d.jpg]\n";
  // Without options ffmpeg gets "-q:v 1"; given options replace it; an empty option adds nothing;
  // and "scale=32:-1 -an" is split at the space into two arguments.
  const Case cases[] = {
      {{"clip.mp4", "out.bin"}, "[-i]\n[clip.mp4]\n[-q:v]\n[1]\n" + frames},
      {{"clip.mp4", "out.bin", "-vf", "scale=320:-1"},
       "[-i]\n[clip.mp4]\n[-vf]\n[scale=320:-1]\n" + frames},
      {{"clip.mp4", "out.bin", ""}, "[-i]\n[clip.mp4]\n" + frames},
      {{"clip.mp4", "out.bin", "-vf", "scale=32:-1 -an"},
       "[-i]\n[clip.mp4]\n[-vf]\n[scale=32:-1]\n[-an]\n" + frames},
      {{odd, "out.bin"}, "[-i]\n[" + odd + "]\n[-q:v]\n[1]\n" + frames},
  };
  // One fake serves every case; args.txt is written anew by each run.
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  for (const Case& c : cases) {
    const RunResult run = Convert(c.args);
    EXPECT_EQ(run.out, kBanner + kSuccess);
    EXPECT_EQ(run.status, 0);
    // Each argument is in brackets on a line of its own, with the program path first.
    EXPECT_EQ(ReadFile(At("args.txt")), "[lib\\ffmpeg.exe]\n" + c.received);
  }
}

TEST_F(ConversionTest, EchoesEachPieceOfFfmpegsOutputOnALineOfItsOwn) {
  struct Case {
    std::string line;
    std::string echo;
  };
  // The 1500-byte line echoes as 1023 bytes and then the other 477 bytes, so a piece holds at most
  // 1023 bytes.
  const std::string x1023(1023, 'x');
  // Worked cases: a last piece with no line break still gets one; CR LF echoes like LF while a
  // lone CR stays; a NUL ends the line, so "ab\0cd" echoes only "ab".
  const Case cases[] = {
      {"", ""},
      {"out A\\nB\\n", "A\n\nB\n\n"},
      {"out A", "A\n"},
      {"out " + std::string(1500, 'x') + "\\n", x1023 + "\n" + std::string(477, 'x') + "\n\n"},
      {"out A\\r\\nB\\rC\\n", "A\n\nB\rC\n\n"},
      {"out ab\\0cd\\n", "ab\n"},
  };
  for (const Case& c : cases) {
    FakeFfmpeg({c.line, "jpeg frame00001.jpg one"});
    const RunResult run = Convert({"clip.mp4", "out.bin"});
    EXPECT_EQ(run.out, kBanner + c.echo + kSuccess) << c.line;
    EXPECT_EQ(run.status, 0);
  }
}

TEST_F(ConversionTest, OurLinesAndFfmpegsErrorsStayInOrderInOneLog) {
  FakeFfmpeg({"err ffmpeg on stderr\\n", "jpeg frame00001.jpg one"});
  RunOptions options;
  options.merge_stderr = true;
  // Both streams go into run.out, so the order of framepack's lines and ffmpeg's error line can be
  // checked in one string.
  const RunResult run = Convert({"clip.mp4", "out.bin"}, options);
  // The Windows build's own lines end in CR LF, ffmpeg's error line is its own.
  EXPECT_EQ(run.out, kBanner + "ffmpeg on stderr\n" + kSuccess);
}

TEST_F(ConversionTest, PacksFramesWithTheirSizesAndOffsets) {
  struct Case {
    std::vector<std::string> lines;
    std::string pack;
  };
  const std::string first = JpegImage("0123456789");
  // Layout: a 4-byte count, then for each frame an 8-byte record header and the image. The first
  // record sits at offset 4, and the second at 4 + 8 + first.size().
  const Case cases[] = {
      {{"jpeg frame00001.jpg 0123456789", "jpeg frame00002.jpg 01234567890123456789"},
       U32(2) + Record(4, first) +
           Record(static_cast<uint32_t>(12 + first.size()), JpegImage("01234567890123456789"))},
      // Only the frame files are packed: not another file, nor a folder or what it holds.
      {{"jpeg frame00001.jpg one", "frame notes.txt stray", "frame sub/frame00002.jpg hidden",
        "dir frame00003.jpg"},
       PackOfImages({"one"})},
  };
  for (const Case& c : cases) {
    FakeFfmpeg(c.lines);
    const RunResult run = Convert({"clip.mp4", "out.bin"});
    EXPECT_EQ(run.out, kBanner + kSuccess);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(At("out.bin")), c.pack) << c.lines.size();
    EXPECT_FALSE(Exists(At("lib/temp")));
    EXPECT_FALSE(Exists(At("lib/temp.lock")));
  }
}

// From frame 100000 the names have six digits, and frame100000.jpg sorts before frame99999.jpg by
// name, so only numeric order passes.
TEST_F(ConversionTest, PacksFramesInFrameNumberOrderPast99999) {
  constexpr int kFrames = 100001;
  // Made and moved into place from here: wine makes files in a large folder slowly.
  mkdir(At("made").c_str(), 0755);
  for (int i = 1; i <= kFrames; ++i) {
    char name[32];
    snprintf(name, sizeof name, "made/frame%05d.jpg", i);
    WriteFile(At(name), JpegImage(std::to_string(i)));
  }
  FakeFfmpeg({"wait_for adopted"});
  const RunResult run = ConvertAdopting("made", {"clip.mp4", "out.bin"});
  ASSERT_EQ(run.out, kBanner + kSuccess);
  std::vector<PackRecord> records;
  EXPECT_EQ(CheckPack(At("out.bin"), false, &records), "");
  ASSERT_EQ(records.size(), static_cast<size_t>(kFrames));
  const std::string bytes = ReadFile(At("out.bin"));
  int out_of_order = 0;
  for (int i = 0; i < kFrames; ++i) {
    // Adding 8 skips the record header; record i must hold the image written for frame i + 1.
    if (bytes.substr(records[i].offset + 8, records[i].size) != JpegImage(std::to_string(i + 1)))
      ++out_of_order;
  }
  EXPECT_EQ(out_of_order, 0);
}

TEST_F(ConversionTest, FailedFfmpegIsAFailedConversion) {
  // The cases are a nonzero exit before any frame, a crash after one frame, and a nonzero exit
  // after one frame.
  const std::vector<std::string> cases[] = {
      {"exit 1"}, {"jpeg frame00001.jpg x", "crash"}, {"jpeg frame00001.jpg x", "exit 3"}};
  for (const std::vector<std::string>& lines : cases) {
    WriteFile(At("out.bin"), OldPack());
    FakeFfmpeg(lines);
    ExpectFailure(Convert({"clip.mp4", "out.bin"},
                          [] {
                            RunOptions quiet;  // wine reports the crash on standard error
                            quiet.quiet = true;
                            return quiet;
                          }()),
                  "Unable to convert clip.mp4\n");
  }
}

// ffmpeg exits 0 with no frame for a start past the end or a filter that selects none: a pack of
// no frames is no conversion.
TEST_F(ConversionTest, NoFramesIsAFailedConversion) {
  // The cases are no output at all, only a progress line, and only entries that are not frames.
  const std::vector<std::string> cases[] = {
      {}, {"out frame=    0 fps=0.0 q=0.0 Lsize=N/A\\n"}, {"frame notes.txt stray", "dir sub"}};
  for (const std::vector<std::string>& lines : cases) {
    WriteFile(At("out.bin"), OldPack());
    FakeFfmpeg(lines);
    const RunResult run = Convert({"clip.mp4", "out.bin"});
    // Only the second case has one line, and that line is the one echoed.
    const std::string echo = lines.size() == 1 ? "frame=    0 fps=0.0 q=0.0 Lsize=N/A\n\n" : "";
    EXPECT_EQ(run.out, kBanner + echo + "\n\nUnable to convert clip.mp4: ffmpeg wrote no frames\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(At("out.bin")), "");
    EXPECT_FALSE(Exists(At("lib/temp")));
    EXPECT_FALSE(Exists(At("lib/temp.lock")));
  }
}

// The cases run in order: lib empty as the fixture left it, lib removed, then a file named lib.
TEST_F(ConversionTest, MissingFfmpegCannotBeExecuted) {
  // An empty lib folder, none at all, and a file of that name.
  for (const std::string lib : {"folder", "none", "file"}) {
    // rmdir removes only an empty folder, so this also shows that lib held no ffmpeg.
    if (lib == "none") rmdir(At("lib").c_str());
    if (lib == "file") WriteFile(At("lib"), "not a folder");
    const RunResult run = Convert({"clip.mp4", "out.bin"});
    EXPECT_EQ(run.out, kBanner + "Unable to execute ffmpeg\n") << lib;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(At("out.bin")), "");
    EXPECT_FALSE(Exists(At("lib/temp")));
    EXPECT_FALSE(Exists(At("lib/temp.lock")));
  }
  // The failed runs must not have replaced or removed the file named lib.
  EXPECT_EQ(ReadFile(At("lib")), "not a folder");
}

TEST_F(ConversionTest, VanishedScratchFolderCannotBeConverted) {
  // The fake removes the scratch folder itself, so framepack's packing finds no folder.
  FakeFfmpeg({"remove_folder"});
  ExpectFailure(Convert({"clip.mp4", "out.bin"}), "Unable to convert clip.mp4\n");
}

TEST_F(ConversionTest, FrameThatCannotBeReadStopsTheConversion) {
  SKIP_ON_WINDOWS_BUILD(kWineShowsFileLinksAsFiles);
  // One link is dangling; the other points out of the scratch folder to the input clip.
  for (const std::string target : {"nowhere", "../../clip.mp4"}) {
    FakeFfmpeg({"jpeg frame00001.jpg one", "link frame00002.jpg " + target});
    ExpectFailure(Convert({"clip.mp4", "out.bin"}),
                  "Unable to read frame: lib/temp" + kSeparator + "frame00002.jpg\n");
    // Cleaning up the scratch folder removes the link, never what it points at.
    EXPECT_EQ(ReadFile(At("clip.mp4")), "video bytes");
  }
}

TEST_F(ConversionTest, FifoOrSocketNamedLikeAFrameIsNotRead) {
  SKIP_ON_WINDOWS_BUILD(kPosixOnlyFiles);
  for (const bool fifo : {true, false}) {
    mkdir(At("made").c_str(), 0755);
    WriteFile(At("made/frame00001.jpg"), JpegImage("one"));
    const std::string path = At("made/frame00002.jpg");
    int listener = -1;
    if (fifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    } else {
      listener = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address = {};
      address.sun_family = AF_UNIX;
      // sun_path has a fixed size and needs room for the terminating NUL, which the zeroed address
      // supplies.
      ASSERT_LT(path.size(), sizeof address.sun_path);
      path.copy(address.sun_path, path.size());
      ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    FakeFfmpeg({"adopt made"});
    ExpectFailure(Convert({"clip.mp4", "out.bin"}),
                  "Unable to read frame: lib/temp" + kSeparator + "frame00002.jpg\n");
    if (listener >= 0) close(listener);
  }
}

TEST_F(ConversionTest, EntryWhosePathDoesNotFitStopsTheConversion) {
  // "lib/temp", a separator and this frame name make 260 characters.
  const std::string name = "frame1" + std::string(241, '0') + ".jpg";
  FakeFfmpeg({"jpeg frame00001.jpg one", "frame " + name});
  ExpectFailure(Convert({"clip.mp4", "out.bin"}),
                "Path too long: lib/temp" + kSeparator + name + "\n");
}

TEST_F(ConversionTest, ShortWriteLeavesNoPack) {
  // Small frames fail at the last of the gathered writes, large ones while they are written.
  for (const int frame_size : {60000, 600000}) {
    const std::string size = std::to_string(frame_size);
    FakeFfmpeg({"size frame00001.jpg " + size, "size frame00002.jpg " + size,
                "size frame00003.jpg " + size});
    RunOptions options;
    // For 60000-byte frames: 60000 * 5 / 3 = 100000 bytes, which is less than the three frames'
    // 180000. The multiplication is done in rlim_t, so it cannot overflow an int.
    options.file_size = static_cast<rlim_t>(frame_size) * 5 / 3;
    ExpectFailure(Convert({"clip.mp4", "out.bin"}, options), "Unable to write: out.bin\n");
  }
}

TEST_F(ConversionTest, FrameTooLargeForMemoryIsReported) {
  SKIP_ON_WINDOWS_BUILD(kWineNeedsAddressSpace);
  if (UnderMemoryTool()) GTEST_SKIP() << "a memory tool needs more address space than the limit";
  // 2147483648 is 2^31 bytes, twice the 1 GiB (1u << 30) address space set below.
  FakeFfmpeg({"size frame00001.jpg 2147483648"});
  RunOptions options;
  options.address_space = 1u << 30;
  ExpectFailure(Convert({"clip.mp4", "out.bin"}, options),
                "Unable to convert clip.mp4: out of memory\n");
}

// Frames for a device or a pipe wait for ffmpeg's end, when their sizes as listed tell at once.
// (Frames for a file are taken as they come, each refused before it is read where it would cross
// the limit: see frame_taking_test.cc.)
TEST_F(ConversionTest, PackOver4GiBIsRefusedBeforeAnyFrameIsRead) {
  // 3221225472 + 1073741824 is exactly 2^32, so the two frames alone already reach 4 GiB before
  // the count and headers are added.
  FakeFfmpeg({"size frame00001.jpg 3221225472", "size frame00002.jpg 1073741824"});
  // Output to a device, so the frames wait for ffmpeg's end and the sizes are totalled before any
  // frame is read.
  const RunResult run = Convert({"clip.mp4", kWindowsBuild ? "NUL" : "/dev/null"});
  EXPECT_EQ(run.out, kBanner + "\n\nFrame pack would exceed the 4 GiB limit: " +
                         (kWindowsBuild ? "NUL" : "/dev/null") + "\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(Exists(At("lib/temp")));
  EXPECT_FALSE(Exists(At("lib/temp.lock")));
}

TEST_F(ConversionTest, OffsetsPast2GiBAreExact) {
  // 2^31 + 100 lies past what a signed 32-bit offset holds.
  const uint64_t first = (uint64_t{1} << 31) + 100;
  FakeFfmpeg({"size frame00001.jpg " + std::to_string(first), "jpeg frame00002.jpg tail"});
  const RunResult run = Convert({"clip.mp4", "out.bin"});
  ASSERT_EQ(run.out, kBanner + kSuccess);
  std::vector<PackRecord> records;
  EXPECT_EQ(CheckPack(At("out.bin"), false, &records), "");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].size, first);
  // The count (4), the first header (8) and the first frame come before the second record.
  EXPECT_EQ(records[1].offset, 4 + 8 + first);
  EXPECT_EQ(records[1].size, JpegImage("tail").size());
  // The pack is over 2 GiB, so it is removed here rather than left in the folder.
  unlink(At("out.bin").c_str());
}

TEST_F(ConversionTest, InspectorSummarisesLongPacksAndRefusesWhatFramepackRefuses) {
  std::vector<std::string> lines;
  // Frames 10 to 26 make 17. Two-digit numbers after "frame000" keep the five-digit names.
  for (int i = 10; i <= 26; ++i) {
    lines.push_back("jpeg frame000" + std::to_string(i) + ".jpg " + std::to_string(i));
  }
  FakeFfmpeg(lines);
  ASSERT_EQ(Convert({"clip.mp4", "jpeg.bin"}).status, 0);
  const RunResult summary = Inspect({"jpeg.bin"});
  const std::string size = std::to_string(JpegImage("10").size());
  // The smallest and largest frame sizes are the same because every image comes from a
  // two-character text.
  EXPECT_EQ(summary.out,
            "frames: 17\npicture: 16x16, baseline, 4:2:0\nframe sizes: " + size + " to " + size +
                " bytes; pack size: " + std::to_string(FileSize(At("jpeg.bin"))) + " bytes\n");
  EXPECT_EQ(summary.status, 0);

  // One rule for both: a frame framepack will not pack makes a pack framepack-inspect refuses.
  FakeFfmpeg({"frame frame00001.jpg no jpeg"});
  EXPECT_EQ(Convert({"clip.mp4", "text.bin"}).status, 1);
  // A pack built by hand around the same bytes must be refused by the inspector, which then prints
  // nothing.
  WriteFile(At("text.bin"), U32(1) + Record(4, "no jpeg"));
  const RunResult refused = Inspect({"text.bin"});
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.status, 1);
}

}  // namespace
