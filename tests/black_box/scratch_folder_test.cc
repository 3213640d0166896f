// What turns up in the scratch folder while ffmpeg runs: files that are not frames, frames cut
// short, and the folder itself, or lib, put somewhere else.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/black_box/test_util.h"

namespace {

class ScratchFolderTest : public ClipFolderTest {
 protected:
  void ExpectNothingLeft() const {
    EXPECT_FALSE(Exists(At("lib/temp")));
    EXPECT_FALSE(Exists(At("lib/temp.lock")));
  }
};

TEST_F(ScratchFolderTest, FilesThatAreNotFramesAreLeftOutAndRemoved) {
  // A thumbnail cache, a folder's settings, a download's part, an indexer's file, and names the
  // frame pattern never makes.
  FakeFfmpeg({"jpeg frame00001.jpg one", "frame Thumbs.db cache",
              "frame desktop.ini [.ShellClassInfo]", "frame frame00002.jpg.part half",
              "frame .frame00002.jpg.idx index", "jpeg frame0003.jpg four digits",
              "jpeg frame000003.jpg padded", "frame frame00003.jpeg other",
              "frame frame00003.png x", "jpeg frame00002.jpg two"});
  const RunResult run = Convert({"clip.mp4", "out.bin"});
  EXPECT_EQ(run.out, kBanner + kSuccess);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(At("out.bin")), PackOfImages({"one", "two"}));
  std::vector<PackRecord> records;
  EXPECT_EQ(CheckPack(At("out.bin"), true, &records), "");
  const RunResult inspected = Inspect({"out.bin"});
  EXPECT_EQ(inspected.status, 0) << inspected.out;
  ExpectNothingLeft();
}

// Options can make ffmpeg name its frames so that they have no place in the order: one file under
// the pattern's own name (-update 1, -f mjpeg), or negative numbers (-frame_pts 1 with timestamps
// before the start). Left out, they would make a success of a pack without ffmpeg's frames.
TEST_F(ScratchFolderTest, FramesNamedOutsideTheOrderFailTheConversion) {
  const struct {
    std::vector<std::string> lines;
    std::string name;
  } cases[] = {
      {{"jpeg frame%05d.jpg every frame"}, "frame%05d.jpg"},
      {{"jpeg frame-00001.jpg early", "jpeg frame00001.jpg one"}, "frame-00001.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(At("out.bin"), OldPack());
    FakeFfmpeg(c.lines);
    const RunResult run = Convert({"clip.mp4", "out.bin"});
    EXPECT_EQ(run.out, kBanner + "\n\nUnable to convert clip.mp4: ffmpeg wrote " + c.name +
                           ", a name outside the frame numbering (an option such as -update or "
                           "-f)\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(At("out.bin")), "");
    ExpectNothingLeft();
  }
}

// ffmpeg exits 0 whatever an option made of the frames: a pack holds a frame only when it is
// exactly one whole JPEG image, and otherwise the run says which frame is what.
TEST_F(ScratchFolderTest, FramesThatAreNotOneWholeJpegImageFailWithTheirReason) {
  const std::string baseline = JpegImageOf(32, 24, {0x22, 0x11, 0x11}, false);
  const std::string png = "\x89PNG\r\n\x1a\n" + std::string(30, 'p');
  const struct {
    const char* what;
    std::vector<std::string> frames;  // frame00001.jpg and on
    std::string reason;               // "" for a success
  } cases[] = {
      {"baseline, restart markers, zero padding", {baseline, baseline + std::string(9, '\0')}, ""},
      {"an EXIF thumbnail, an FF D9 in a comment",
       {JpegImageOf(32, 24, {0x22, 0x11, 0x11}, false, kJpegExif + kJpegTrickyComment)},
       ""},
      {"progressive", {JpegImageOf(32, 24, {0x11, 0x11, 0x11}, true)}, ""},
      {"PNG (-c:v png)", {baseline, png}, "frame 2 is not a JPEG image"},
      {"two images in one file (-f segment)",
       {baseline + baseline},
       "frame 1 holds more than one image"},
      {"cut inside a marker segment", {baseline.substr(0, 30)}, "frame 1 is cut short"},
      {"cut in its scan (a full disk)",
       {baseline, baseline.substr(0, baseline.size() - 2)},
       "frame 2 is cut short"},
      {"empty", {baseline, baseline, ""}, "frame 3 is empty"},
      {"bytes after the end", {baseline + "x"}, "frame 1 has bytes after the end of its image"},
      {"no scan",
       {std::string(kJpegStart) + JpegFrameHeader(0xC0, 8, 8, {0x11}) + kJpegEnd},
       "frame 1 is a broken JPEG image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mkdir(At("made").c_str(), 0755);
    std::string pack = U32(static_cast<uint32_t>(c.frames.size()));
    for (size_t i = 0; i < c.frames.size(); ++i) {
      WriteFile(At("made/frame0000" + std::to_string(i + 1) + ".jpg"), c.frames[i]);
      pack += Record(static_cast<uint32_t>(pack.size()), c.frames[i]);
    }
    WriteFile(At("out.bin"), OldPack());
    FakeFfmpeg({"adopt made"});
    const RunResult run = Convert({"clip.mp4", "out.bin"});
    if (c.reason.empty()) {
      EXPECT_EQ(run.out, kBanner + kSuccess);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(ReadFile(At("out.bin")), pack);
      EXPECT_EQ(Inspect({"out.bin"}).status, 0);
    } else {
      EXPECT_EQ(run.out, kBanner + "\n\nUnable to convert clip.mp4: " + c.reason + "\n");
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(ReadFile(At("out.bin")), "");
    }
    ExpectNothingLeft();
  }
}

// Windows matches names without regard to case: ffmpeg writes its frame 2 into FRAME00002.JPG
// when a file of that name is there first, and that file is frame 2, packed in its place.
// Natively names stay exact, and it is a stray left out.
TEST_F(ScratchFolderTest, FrameNameInAnotherCaseIsThatFrameOnWindows) {
  FakeFfmpeg({"jpeg frame00001.jpg one", "jpeg FRAME00002.JPG two", "jpeg frame00003.jpg three"});
  const RunResult run = Convert({"clip.mp4", "out.bin"});
  EXPECT_EQ(run.out, kBanner + kSuccess);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(At("out.bin")),
            kWindowsBuild ? PackOfImages({"one", "two", "three"}) : PackOfImages({"one", "three"}));
  ExpectNothingLeft();
}

// Dropped in by another program before ffmpeg gets there, FRAME00002.JPG is taken as frame 2 once
// it is finished; ffmpeg's own frame 2 then comes under a second name, and the run fails.
TEST_F(ScratchFolderTest, FrameNameInAnotherCaseTakenBeforeFfmpegsFrameFailsOnWindows) {
  SKIP_ON_NATIVE_BUILD("names keep their case natively: FRAME00002.JPG is a stray, never taken");
  FakeFfmpeg({"jpeg frame00001.jpg one", "jpeg FRAME00002.JPG dropped", "wait_gone FRAME00002.JPG",
              "jpeg frame00002.jpg two", "jpeg frame00003.jpg three"});
  const RunResult run = Convert({"clip.mp4", "out.bin"});
  EXPECT_EQ(run.out,
            kBanner + "\n\nUnable to convert clip.mp4: frame 2 was written under two names\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(At("out.bin")), "");
  ExpectNothingLeft();
}

TEST_F(ScratchFolderTest, FolderReplacedWhileFfmpegRunsIsNeverListedOrCleared) {
  // The user's folder, with a temp folder that looks like a scratch folder.
  mkdir(At("mine").c_str(), 0755);
  mkdir(At("mine/temp").c_str(), 0755);
  WriteFile(At("mine/temp/frame00001.jpg"), "my own picture");
  WriteFile(At("mine/temp/notes.txt"), "my notes");
  WriteFile(At("mine/frame00001.jpg"), "my other picture");
  struct Case {
    std::string replaced;  // what is moved away while ffmpeg runs, and a link put in its place
    std::string target;
  };
  const Case cases[] = {{"lib/temp", "../mine"}, {"lib", "mine"}};
  for (const Case& c : cases) {
    // The frame written before the move is packed as it comes; once moved, the folder holds what
    // anybody puts there (here the fake ffmpeg, by its new path), never to be packed or deleted.
    const std::string moved = c.replaced == "lib" ? "lib.old/temp" : "lib/temp.old";
    FakeFfmpeg({"jpeg frame00001.jpg one", "wait_gone frame00001.jpg",
                "replace " + c.replaced + " " + c.target, "file " + moved + "/frame00003.jpg later",
                "jpeg frame00002.jpg two"});
    const RunResult run = Convert({"clip.mp4", "out.bin"});
    EXPECT_EQ(ReadFile(At("mine/temp/frame00001.jpg")), "my own picture");
    EXPECT_EQ(ReadFile(At("mine/temp/notes.txt")), "my notes");
    EXPECT_EQ(ReadFile(At("mine/frame00001.jpg")), "my other picture");
    if (ReadFile(At("replace.txt")) == "pinned") {
      // Windows keeps a folder held open from being moved: nothing was replaced.
      EXPECT_TRUE(kWindowsBuild);
      EXPECT_EQ(run.out, kBanner + kSuccess);
      EXPECT_EQ(ReadFile(At("out.bin")), PackOfImages({"one", "two"}));
      ExpectNothingLeft();
      RemoveAll(At(c.replaced == "lib" ? "lib.old" : "lib/temp.old"));
      continue;
    }
    EXPECT_EQ(ReadFile(At("replace.txt")), "replaced");
    EXPECT_EQ(run.out, kBanner + "\n\nUnable to convert clip.mp4\n") << c.replaced;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(At("out.bin")), "");
    // The folder that was made, moved away, is not touched either: it may be anybody's now.
    EXPECT_EQ(ReadFile(At(moved + "/frame00003.jpg")), "later");
    // Put back as it was; the next run removes the link at lib/temp as a link.
    ASSERT_EQ(unlink(At(c.replaced).c_str()), 0);
    if (c.replaced == "lib") {
      ASSERT_EQ(rename(At("lib.old").c_str(), At("lib").c_str()), 0);
    }
    RemoveAll(At("lib/temp.old"));
    RemoveAll(At("lib/temp"));
  }
}

TEST_F(ScratchFolderTest, LibWithoutFfmpegIsNeverCleared) {
  // A folder of the user's in lib's place, as a link or as it is, with a temp of their own in it:
  // no ffmpeg there, so it is no lib of ours, and its temp is not our scratch folder.
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "lib a link" : "lib a folder");
    RemoveAll(At("lib"));
    const std::string lib = linked ? At("theirs") : At("lib");
    mkdir(lib.c_str(), 0755);
    mkdir((lib + "/temp").c_str(), 0755);
    WriteFile(lib + "/temp/frame00001.jpg", "their photo");
    WriteFile(lib + "/temp/notes.txt", "their notes");
    if (linked && symlink("theirs", At("lib").c_str()) != 0) GTEST_SKIP() << "no links here";
    WriteFile(At("out.bin"), OldPack());
    const RunResult run = Convert({"clip.mp4", "out.bin"});
    EXPECT_EQ(run.out, kBanner + "Unable to execute ffmpeg\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(lib + "/temp/frame00001.jpg"), "their photo");
    EXPECT_EQ(ReadFile(lib + "/temp/notes.txt"), "their notes");
    RemoveAll(lib);
    unlink(At("lib").c_str());
  }
}

}  // namespace
