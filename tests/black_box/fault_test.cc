// Faults around a conversion: files that cannot be deleted, and two conversions at once.
#include <atomic>
#include <string>
#include <thread>

#include "tests/black_box/test_util.h"

namespace {

using FaultTest = ClipFolderTest;

TEST_F(FaultTest, FileThatCannotBeDeletedNeverMixesIntoALaterPack) {
  const std::string why_not = WhyNoUndeletableFiles();
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  // The run that made it goes on.
  FakeFfmpeg({"jpeg frame00001.jpg one", "undeletable_jpeg frame00002.jpg two"});
  RunResult run = Convert({"clip.mp4", "out.bin"});
  EXPECT_EQ(run.out, kBanner + kSuccess);
  EXPECT_EQ(ReadFile(At("out.bin")), PackOfImages({"one", "two"}));
  EXPECT_EQ(ReadFile(At("lib/temp/frame00002.jpg")), JpegImage("two"));

  // The next run packs its own frames only.
  FakeFfmpeg({"jpeg frame00001.jpg uno"});
  run = Convert({"clip.mp4", "out.bin"});
  EXPECT_EQ(run.out, kBanner + kSuccess);
  EXPECT_EQ(ReadFile(At("out.bin")), PackOfImages({"uno"}));
}

TEST_F(FaultTest, LeftoverThatFfmpegWritesAgainIsItsOwn) {
  SKIP_ON_NATIVE_BUILD(kNoWritableLeftover);
  FakeFfmpeg({"undeletable_jpeg frame00002.jpg two"});
  ASSERT_EQ(Convert({"clip.mp4", "out.bin"}).status, 0);
  ASSERT_TRUE(Exists(At("lib/temp/frame00002.jpg")));
  FakeFfmpeg({"jpeg frame00001.jpg uno", "jpeg frame00002.jpg dos"});
  const RunResult run = Convert({"clip.mp4", "out.bin"});
  EXPECT_EQ(run.out, kBanner + kSuccess);
  EXPECT_EQ(ReadFile(At("out.bin")), PackOfImages({"uno", "dos"}));
}

TEST_F(FaultTest, ConversionsStartedTogetherNeverMixFrames) {
  WriteFile(At("a.mp4"), "a");
  WriteFile(At("b.mp4"), "b");
  // Whichever takes the lock first holds on after its first frame until the other has said that
  // it waits: the two overlap, however the machine schedules them, if nothing keeps them apart.
  FakeFfmpeg({"jpeg frame00001.jpg \\i-1", "wait_for go", "jpeg frame00002.jpg \\i-2",
              "jpeg frame00003.jpg \\i-3"});
  RunOptions to_a, to_b;
  to_a.stdout_file = "a.log";
  to_b.stdout_file = "b.log";
  RunResult a, b;
  std::atomic<int> ended{0};
  std::thread first([&] {
    a = Convert({"a.mp4", "a.bin"}, to_a);
    ++ended;
  });
  std::thread second([&] {
    b = Convert({"b.mp4", "b.bin"}, to_b);
    ++ended;
  });
  WaitFor(
      [&] {
        return ended > 0 || OurLines(ReadFile(At("a.log"))).find(kWaiting) != std::string::npos ||
               OurLines(ReadFile(At("b.log"))).find(kWaiting) != std::string::npos;
      },
      60);
  WriteFile(At("go"), "");
  first.join();
  second.join();
  a.out = OurLines(ReadFile(At("a.log")));
  b.out = OurLines(ReadFile(At("b.log")));
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(b.status, 0);
  EXPECT_TRUE(a.out == kBanner + kSuccess || a.out == kBanner + kWaiting + kSuccess) << a.out;
  EXPECT_TRUE(b.out == kBanner + kSuccess || b.out == kBanner + kWaiting + kSuccess) << b.out;
  EXPECT_NE(a.out == b.out, true) << "one of them must have waited";
  for (const std::string name : {"a", "b"}) {
    const std::string input = name + ".mp4";
    EXPECT_EQ(ReadFile(At(name + ".bin")),
              PackOfImages({input + "-1", input + "-2", input + "-3"}));
  }
  EXPECT_FALSE(Exists(At("lib/temp")));
}

}  // namespace
