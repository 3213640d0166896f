// What turns up in the scratch folder while ffmpeg runs: files that are not frames, frames cut
// short, and the folder itself, or lib, put somewhere else.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/black_box/test_util.h"

namespace {

// A complete JPEG image around body.
std::string Jpeg(const std::string& body) { return "\xFF\xD8" + body + "\xFF\xD9"; }
// The same as a line of fake.txt.
std::string JpegText(const std::string& body) { return "\\xff\\xd8" + body + "\\xff\\xd9"; }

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
  FakeFfmpeg({"frame frame00001.jpg " + JpegText("one"), "frame Thumbs.db cache",
              "frame desktop.ini [.ShellClassInfo]", "frame frame00002.jpg.part half",
              "frame .frame00002.jpg.idx index", "frame frame0003.jpg four digits",
              "frame frame000003.jpg padded", "frame frame00003.jpeg other",
              "frame frame00003.png x", "frame frame00002.jpg " + JpegText("two")});
  const RunResult run = Convert({"clip.mp4", "out.bin"});
  EXPECT_EQ(run.out, kBanner + kSuccess);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(At("out.bin")),
            U32(2) + Record(4, Jpeg("one")) + Record(4 + 8 + 7, Jpeg("two")));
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
  const std::vector<std::string> cases[] = {
      {"frame frame%05d.jpg " + JpegText("every frame")},
      {"frame frame-00001.jpg " + JpegText("early"), "frame frame00001.jpg " + JpegText("one")},
  };
  for (const std::vector<std::string>& lines : cases) {
    SCOPED_TRACE(lines[0]);
    WriteFile(At("out.bin"), "old pack");
    FakeFfmpeg(lines);
    const RunResult run = Convert({"clip.mp4", "out.bin"});
    EXPECT_EQ(run.out, kBanner + "\n\nUnable to convert clip.mp4\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(At("out.bin")), "");
    ExpectNothingLeft();
  }
}

TEST_F(ScratchFolderTest, JpegFrameCutShortIsAFailedConversion) {
  struct Case {
    std::vector<std::string> frames;  // bodies of frame00001.jpg and on, as fake.txt text
    std::string pack;                 // the pack of a success, "" for a failure
  };
  const std::string png = "\\x89PNG\\r\\n\\x1a\\n";
  const Case cases[] = {
      {{JpegText("one"), "\\xff\\xd8tw"}, ""},  // the last frame cut short
      {{"\\xff\\xd8on", JpegText("two")}, ""},  // the first
      {{"\\xff\\xd8"}, ""},                     // no more than the start
      {{"\\xff\\xd8\\xff"}, ""},                // half a marker
      {{JpegText("one") + "x"}, ""},            // something after the end
      {{JpegText("one"), ""}, ""},              // empty: cut short before its first byte
      {{"\\xff\\xd8one\\xff\\xd9\\0\\0\\0"},
       U32(1) + Record(4, Jpeg("one") + std::string(3, '\0'))},
      {{JpegText("")}, U32(1) + Record(4, Jpeg(""))},
      // Not a JPEG image: a PNG frame of a user's -c:v png, or anything else, goes as it is.
      {{png + "IHDR"}, U32(1) + Record(4, "\x89PNG\r\n\x1a\nIHDR")},
      {{"\\xff"}, U32(1) + Record(4, "\xFF")},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      lines.push_back("frame frame0000" + std::to_string(i + 1) + ".jpg " + c.frames[i]);
    }
    WriteFile(At("out.bin"), "old pack");
    FakeFfmpeg(lines);
    const RunResult run = Convert({"clip.mp4", "out.bin"});
    if (c.pack.empty()) {
      EXPECT_EQ(run.out, kBanner + "\n\nUnable to convert clip.mp4\n") << c.frames[0];
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(ReadFile(At("out.bin")), "");
    } else {
      EXPECT_EQ(run.out, kBanner + kSuccess) << c.frames[0];
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(ReadFile(At("out.bin")), c.pack);
    }
    ExpectNothingLeft();
  }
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
    FakeFfmpeg({"frame frame00001.jpg one", "replace " + c.replaced + " " + c.target});
    const RunResult run = Convert({"clip.mp4", "out.bin"});
    EXPECT_EQ(ReadFile(At("mine/temp/frame00001.jpg")), "my own picture");
    EXPECT_EQ(ReadFile(At("mine/temp/notes.txt")), "my notes");
    EXPECT_EQ(ReadFile(At("mine/frame00001.jpg")), "my other picture");
    if (ReadFile(At("replace.txt")) == "pinned") {
      // Windows keeps a folder held open from being moved: nothing was replaced.
      EXPECT_TRUE(kWindowsBuild);
      EXPECT_EQ(run.out, kBanner + kSuccess);
      EXPECT_EQ(ReadFile(At("out.bin")), U32(1) + Record(4, "one"));
      ExpectNothingLeft();
      continue;
    }
    EXPECT_EQ(ReadFile(At("replace.txt")), "replaced");
    EXPECT_EQ(run.out, kBanner + "\n\nUnable to convert clip.mp4\n") << c.replaced;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(At("out.bin")), "");
    // The folder that was made, moved away, is not touched either: it may be anybody's now.
    EXPECT_EQ(ReadFile(At(c.replaced + ".old" + (c.replaced == "lib" ? "/temp" : "") +
                          "/frame00001.jpg")),
              "one");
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
    WriteFile(At("out.bin"), "old pack");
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
