// Frames taken as ffmpeg finishes them: packed and deleted while it runs, a frame that must not
// be packed stopping it at once, and each frame's name taken once.
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/black_box/test_util.h"

namespace {

using FrameTakingTest = ClipFolderTest;

// The fake waits for each frame to be taken before it writes the next: the run ends at all only
// where frames go while ffmpeg runs. A name written again after its frame was taken, by options
// such as -strftime or -update, fails the run.
TEST_F(FrameTakingTest, EachFrameIsTakenWhileFfmpegRunsAndOnlyOnce) {
  const struct {
    const char* what;
    std::vector<std::string> lines;
    std::string out;
    std::string pack;
  } cases[] = {
      {"each frame taken before the next is written",
       {"jpeg frame00001.jpg one", "wait_gone frame00001.jpg", "jpeg frame00002.jpg two",
        "wait_gone frame00002.jpg", "jpeg frame00003.jpg three"},
       kBanner + kSuccess,
       PackOfImages({"one", "two", "three"})},
      {"a frame written again after it was taken",
       {"jpeg frame00001.jpg one", "wait_gone frame00001.jpg", "jpeg frame00001.jpg again",
        "jpeg frame00002.jpg two"},
       kBanner + "\n\nUnable to convert clip.mp4: frame 1 was written again after it was packed\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(At("out.bin"), OldPack());
    FakeFfmpeg(c.lines);
    const RunResult run = Convert({"clip.mp4", "out.bin"});
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, c.pack.empty() ? 1 : 0);
    EXPECT_EQ(ReadFile(At("out.bin")), c.pack);
    EXPECT_FALSE(Exists(At("lib/temp")));
    EXPECT_FALSE(Exists(At("lib/temp.lock")));
  }
}

// A frame that must not be packed, or a pack that would cross 4 GiB, stops ffmpeg when that frame
// is finished: the fake would go on to write a file after ten seconds more.
TEST_F(FrameTakingTest, FrameThatMustNotBePackedStopsFfmpegAtOnce) {
  const struct {
    std::vector<std::string> frames;
    std::string line;
  } cases[] = {
      {{"jpeg frame00001.jpg one", "kind frame00002.jpg png 0 two"},
       "Unable to convert clip.mp4: frame 2 is not a JPEG image\n"},
      {{"jpeg frame00001.jpg one", "size frame00002.jpg 4294967290"},
       "Frame pack would exceed the 4 GiB limit: out.bin\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> lines = c.frames;
    lines.insert(lines.end(), {"sleep 10000", "file went_on.txt ffmpeg was not stopped"});
    FakeFfmpeg(lines);
    const RunResult run = Convert({"clip.mp4", "out.bin"});
    EXPECT_EQ(run.out, kBanner + "\n\n" + c.line);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(At("out.bin")), "");
    EXPECT_FALSE(Exists(At("went_on.txt")));
    EXPECT_FALSE(Exists(At("lib/temp")));
  }
}

// A frame seen written and gone before it was taken (moved away by another program) is lost to
// the pack: no success. framepack is stopped while the fake writes the frame and moves it away.
TEST_F(FrameTakingTest, FrameSeenAndGoneBeforeItWasTakenFailsTheRun) {
  FakeFfmpeg({"wait_for go", "jpeg frame00001.jpg one", "rename frame00001.jpg moved.jpg",
              "file done.txt", "jpeg frame00002.jpg two"});
  const StartedRun started = Start({"clip.mp4", "out.bin"});
  ASSERT_TRUE(WaitFor([&] { return FfmpegRan(); }, 20));
  kill(started.pid, SIGSTOP);
  WriteFile(At("go"), "");
  const bool done = WaitFor([&] { return Exists(At("done.txt")); }, 20);
  kill(started.pid, SIGCONT);
  ASSERT_TRUE(done);
  const RunResult run = FinishRun(started);
  EXPECT_EQ(
      run.out,
      kBanner + "\n\nUnable to convert clip.mp4: frame 1 went missing before it was packed\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(At("out.bin")), "");
  EXPECT_FALSE(Exists(At("lib/temp")));
}

}  // namespace
