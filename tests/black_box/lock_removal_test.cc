// The lock of a conversion holds however its name fares: removing lib/temp.lock, as a user
// clearing what looks stale would, lets no second conversion in the folder start before it ends.
#include <unistd.h>

#include <string>

#include "tests/black_box/test_util.h"

namespace {

using LockRemovalTest = ClipFolderTest;

// Returns the pack the fake ffmpeg below makes of the input named.
std::string PackOfInput(const std::string& input) {
  std::vector<std::string> comments;
  for (int i = 1; i <= 6; ++i) comments.push_back(input + "-" + std::to_string(i));
  return PackOfImages(comments);
}

// Removes the lock while the first run holds it, as its user would, by a program of the build's
// own system; made_again leaves an empty file in its place, as a careless script might.
void RemoveLock(const std::string& folder, bool made_again) {
  const std::string lock = folder + "/lib/temp.lock";
  if (kWindowsBuild) {
    RunCmd({"del", "lib\\temp.lock"}, folder);
    // Windows refuses to delete a file that is held open unshared.
    EXPECT_TRUE(Exists(lock));
    return;
  }
  ASSERT_EQ(unlink(lock.c_str()), 0);
  if (made_again) WriteFile(lock, "");
}

TEST_F(LockRemovalTest, RemovedLockStillKeepsTheNextConversionWaiting) {
  WriteFile(At("a.mp4"), "a");
  WriteFile(At("b.mp4"), "b");
  for (const bool made_again : {false, true}) {
    // Windows keeps the lock where it is, so nothing can be made in its place.
    if (made_again && kWindowsBuild) continue;
    SCOPED_TRACE(made_again ? "removed and made again" : "removed");
    // The first run's ffmpeg holds on after its first frame until the second run has said that
    // it waits, however long the machine takes to get there.
    unlink(At("go").c_str());
    FakeFfmpeg({"jpeg frame00001.jpg \\i-1", "wait_for go", "jpeg frame00002.jpg \\i-2",
                "jpeg frame00003.jpg \\i-3", "jpeg frame00004.jpg \\i-4",
                "jpeg frame00005.jpg \\i-5", "jpeg frame00006.jpg \\i-6"});
    const StartedRun first = Start({"a.mp4", "a.bin"});
    ASSERT_TRUE(WaitFor([&] { return FakeWrote(folder_, "frame00001.jpg"); }, 60));
    ASSERT_TRUE(Exists(At("lib/temp.lock")));
    RemoveLock(folder_, made_again);
    ASSERT_FALSE(FakeWrote(folder_, "frame00006.jpg")) << "the first run ended too soon to tell";
    const RunResult second = ConvertWhileTheLockIsHeld({"b.mp4", "b.bin"});
    EXPECT_EQ(FinishRun(first).out, kBanner + kSuccess);
    EXPECT_EQ(second.out, kBanner + kWaiting + kSuccess);
    EXPECT_EQ(ReadFile(At("a.bin")), PackOfInput("a.mp4"));
    EXPECT_EQ(ReadFile(At("b.bin")), PackOfInput("b.mp4"));
    // A file made in the lock's place is no lock of the first run's, and the second run, which
    // took it, deletes it.
    EXPECT_FALSE(Exists(At("lib/temp")));
    EXPECT_FALSE(Exists(At("lib/temp.lock")));
  }
}

}  // namespace
