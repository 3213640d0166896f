// Names that another process changes while framepack works: what framepack deletes or lets be
// deleted is only ever a file it made itself, decided on the file it holds, never on a name.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/black_box/test_util.h"

namespace {

class NameSwapTest : public ClipFolderTest {};

TEST_F(NameSwapTest, LibSwappedForAFolderOfTheUsersWhileTheOutputIsMadeDeletesNoFileOfTheirs) {
  // out.bin links to lib/temp/x, which is not there; lib turns, again and again, into a link to
  // the user's folder, which holds temp/x. Opened through that link, x is the user's file and not
  // one this run made, even where a look at the name just before found nothing; and a file this
  // run made in the real lib/temp is deleted only while it is still the one at its place.
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  mkdir(At("lib/temp").c_str(), 0755);
  mkdir(At("user").c_str(), 0755);
  mkdir(At("user/temp").c_str(), 0755);
  WriteFile(At("user/temp/x"), "the user's");
  ASSERT_EQ(symlink("lib/temp/x", At("out.bin").c_str()), 0);
  const std::string lib = At("lib");
  const std::string real = At("lib.real");
  const std::string link = At("lib.link");
  const RepeatedBeside swapper([&] {
    unlink(link.c_str());
    if (rename(lib.c_str(), real.c_str()) != 0) return;
    if (symlink("user", link.c_str()) == 0) rename(link.c_str(), lib.c_str());
    unlink(lib.c_str());
    rename(real.c_str(), lib.c_str());
  });
  const int runs = UnderMemoryTool() ? 5 : kWindowsBuild ? 150 : 1000;
  for (int i = 0; i < runs; ++i) {
    const RunResult run = Convert({"clip.mp4", "out.bin"});
    const bool kept = Exists(At("user/temp/x"));
    EXPECT_TRUE(kept) << "run " << i << " deleted the user's file: " << run.out;
    if (!kept) break;
  }
  EXPECT_EQ(ReadFile(At("clip.mp4")), "video bytes");
}

TEST_F(NameSwapTest, LockNameLinkedToAFileOfTheUsersDeletesNoFileOfTheirs) {
  // An empty file looks like a lock a run left; one behind a link at the lock's name is not.
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  WriteFile(At("empty.txt"), "");
  ASSERT_EQ(symlink("../empty.txt", At("lib/temp.lock").c_str()), 0);
  const RunResult run = Convert({"clip.mp4", "out.bin"});
  EXPECT_EQ(run.out, kBanner + "Unable to lock the scratch folder: lib/temp.lock\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Exists(At("empty.txt")));
  EXPECT_EQ(ReadFile(At("empty.txt")), "");
  EXPECT_FALSE(Exists(At("out.bin")));
  EXPECT_FALSE(FfmpegRan());
}

TEST_F(NameSwapTest, LockNameComingAndGoingAsALinkToAFileOfTheUsersDeletesNoFileOfTheirs) {
  // The lock's name is, again and again, nothing and then a link to the user's notes: a look at
  // the name before the open finds nothing there, and the open then reaches the notes.
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  WriteFile(At("notes.txt"), "the user's notes");
  const std::string lock = At("lib/temp.lock");
  const std::string link = At("lib/notes.link");
  const RepeatedBeside swapper([&] {
    unlink(link.c_str());
    if (symlink("../notes.txt", link.c_str()) == 0) rename(link.c_str(), lock.c_str());
    unlink(lock.c_str());
  });
  const int runs = UnderMemoryTool() ? 5 : kWindowsBuild ? 300 : 100;
  for (int i = 0; i < runs; ++i) {
    const RunResult run = Convert({"clip.mp4", "out.bin"});
    const bool kept = ReadFile(At("notes.txt")) == "the user's notes";
    EXPECT_TRUE(kept) << "run " << i << " lost the user's notes: " << run.out;
    if (!kept) break;
  }
  EXPECT_EQ(ReadFile(At("clip.mp4")), "video bytes");
}

TEST_F(NameSwapTest, FileOfTheUsersMovedInAndOutOfTheLocksNameIsNeverDeleted) {
  // Another process moves the user's notes back and forth between notes.txt and the lock's name:
  // a look at the name finds nothing, or an empty lock, and the open then reaches the notes.
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  WriteFile(At("notes.txt"), "the user's notes");
  {
    const std::string notes = At("notes.txt");
    const std::string lock = At("lib/temp.lock");
    const RepeatedBeside mover([&] {
      rename(notes.c_str(), lock.c_str());
      rename(lock.c_str(), notes.c_str());
    });
    const int runs = UnderMemoryTool() ? 5 : kWindowsBuild ? 40 : 200;
    for (int i = 0; i < runs; ++i) Convert({"clip.mp4", "out.bin"});
  }
  const std::string kept =
      Exists(At("notes.txt")) ? ReadFile(At("notes.txt")) : ReadFile(At("lib/temp.lock"));
  EXPECT_EQ(kept, "the user's notes");
  EXPECT_EQ(ReadFile(At("clip.mp4")), "video bytes");
}

TEST_F(NameSwapTest, LinkLeftInTheScratchFolderToAFileOfTheUsersDeletesNoFileOfTheirs) {
  // Windows removes a link itself; under wine a Unix link opens as its target, and deleting it
  // deletes the target, so there it stays in the folder, left out of every pack.
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  WriteFile(At("notes.txt"), "the user's notes");
  mkdir(At("lib/temp").c_str(), 0755);
  ASSERT_EQ(symlink("../../notes.txt", At("lib/temp/stale.txt").c_str()), 0);
  const RunResult run = Convert({"clip.mp4", "out.bin"});
  EXPECT_EQ(run.out, kBanner + kSuccess);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(At("out.bin")), PackOfImages({"one"}));
  EXPECT_EQ(ReadFile(At("notes.txt")), "the user's notes");
  EXPECT_EQ(Exists(At("lib/temp")), kWindowsBuild);
}

TEST_F(NameSwapTest, LinkNamedLikeAFrameToAFileOfTheUsersIsNeitherPackedNorDeleted) {
  // The link turns up while ffmpeg writes, as another process beside it would put it there.
  mkdir(At("made").c_str(), 0755);
  WriteFile(At("made/frame00001.jpg"), JpegImage("one"));
  ASSERT_EQ(symlink("../../notes.txt", At("made/frame00002.jpg").c_str()), 0);
  WriteFile(At("notes.txt"), "the user's notes");
  FakeFfmpeg({"wait_for adopted"});
  const RunResult run = ConvertAdopting("made", {"clip.mp4", "out.bin"});
  EXPECT_EQ(run.out,
            kBanner + "\n\nUnable to read frame: lib/temp" + kSeparator + "frame00002.jpg\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(At("out.bin")), "");
  EXPECT_EQ(ReadFile(At("notes.txt")), "the user's notes");
  EXPECT_EQ(Exists(At("lib/temp")), kWindowsBuild);
}

TEST_F(NameSwapTest, HardLinkNamedLikeAFrameToAFileOfTheUsersIsNotPacked) {
  // A second name of the user's photo turns up while ffmpeg writes: the photo must not go into
  // the pack as a frame. Deleting the name there loses nothing.
  mkdir(At("made").c_str(), 0755);
  WriteFile(At("made/frame00001.jpg"), JpegImage("one"));
  WriteFile(At("photo.jpg"), "the user's photo");
  ASSERT_EQ(link(At("photo.jpg").c_str(), At("made/frame00002.jpg").c_str()), 0);
  FakeFfmpeg({"wait_for adopted"});
  const RunResult run = ConvertAdopting("made", {"clip.mp4", "out.bin"});
  EXPECT_EQ(run.out,
            kBanner + "\n\nUnable to read frame: lib/temp" + kSeparator + "frame00002.jpg\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(At("out.bin")), "");
  EXPECT_EQ(ReadFile(At("photo.jpg")), "the user's photo");
  EXPECT_FALSE(Exists(At("lib/temp")));
}

TEST_F(NameSwapTest, LibPointedAtAnotherConversionsLibAfterTheLockLeavesThatConversionAlone) {
  // lib is a link that turns, again and again, between the folder it led to and the lib of another
  // working folder, where a conversion holds its lock with a file in lib/temp. A run here that took
  // the lock in the first folder must not clear, or make its scratch folder in, the second: that
  // conversion's frames would go, or mix with these.
  FakeFfmpeg({});  // writes no frame: a frame written through the turning link would be ffmpeg's
  ASSERT_EQ(rename(At("lib").c_str(), At("own").c_str()), 0);
  ASSERT_EQ(symlink("own", At("lib").c_str()), 0);
  const std::string other = At("other");
  mkdir(other.c_str(), 0755);
  mkdir((other + "/lib").c_str(), 0755);
  WriteFile(other + "/lib/ffmpeg.exe", ReadFile(FAKE_FFMPEG_EXE));
  chmod((other + "/lib/ffmpeg.exe").c_str(), 0755);
  WriteFile(other + "/clip.mp4", "other video");
  // Its frame is packed as soon as it is written; the file beside it stays until the end.
  WriteFile(other + "/fake.txt",
            "jpeg frame00001.jpg first\nframe kept.txt kept\nwait_for release\n");
  // The other conversion is the stage, not the subject: under wine a program now and then fails
  // to start at all (no output, status 1), and for that alone it is started once more.
  StartedRun held;
  for (int start = 0;; ++start) {
    held = StartProgram(FRAMEPACK_EXE, {"clip.mp4", "out.bin"}, other);
    if (WaitFor([&] { return FakeWrote(other, "kept.txt"); }, 60)) break;
    if (ProcessRunning(held.pid)) kill(-held.pid, SIGKILL);
    const RunResult failed = FinishRun(held);
    ASSERT_TRUE(start == 0 && failed.out.empty() && failed.status == 1)
        << "the other conversion wrote nothing: status " << failed.status << ", " << failed.out;
    printf("the other conversion never started, and is started again\n");
  }
  {
    const std::string lib = At("lib");
    const std::string link = At("lib.link");
    // wine takes milliseconds a call, and looks lib up again at each: there the link must stay a
    // while for a run to find it the same in the calls that take and use the scratch folder.
    unsigned seed = 1;
    bool own = false;
    const RepeatedBeside swapper([&] {
      unlink(link.c_str());
      if (symlink(own ? "own" : "other/lib", link.c_str()) == 0) rename(link.c_str(), lib.c_str());
      if (kWindowsBuild) usleep(1000 + rand_r(&seed) % 30000);
      own = !own;
    });
    const int runs = UnderMemoryTool() ? 5 : kWindowsBuild ? 30 : 200;
    for (int i = 0; i < runs; ++i) {
      const RunResult run = Convert({"clip.mp4", "out.bin"});
      // It has no frame of its own to pack.
      EXPECT_NE(run.status, 0) << "run " << i << ": " << ReadFile(At("out.bin"));
      const bool kept = ReadFile(other + "/lib/temp/kept.txt") == "kept";
      EXPECT_TRUE(kept) << "run " << i << " took the other conversion's frame: " << run.out;
      if (!kept) break;
    }
  }
  WriteFile(other + "/release", "");
  const RunResult run = FinishRun(held);
  EXPECT_EQ(run.out, kBanner + kSuccess);
  EXPECT_EQ(ReadFile(other + "/out.bin"), PackOfImages({"first"}));
}

TEST_F(NameSwapTest, ScratchFolderLinkedToAnEmptyFolderOfTheUsersRemovesNoFolderOfTheirs) {
  // Under wine, removing a Unix link to a folder removes the folder it leads to once that is
  // empty; there the link stays, and ffmpeg never runs.
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  mkdir(At("empty").c_str(), 0755);
  ASSERT_EQ(symlink("../empty", At("lib/temp").c_str()), 0);
  const RunResult run = Convert({"clip.mp4", "out.bin"});
  struct stat st;
  EXPECT_TRUE(lstat(At("empty").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  if (kFolderLinksRemovable) {
    EXPECT_EQ(run.out, kBanner + kSuccess);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(At("out.bin")), PackOfImages({"one"}));
    EXPECT_FALSE(Exists(At("lib/temp")));
  } else {
    EXPECT_EQ(run.out, kBanner + "Unable to convert clip.mp4\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(FfmpegRan());
  }
}

}  // namespace

// Another program (on Windows only a Unix side of a shared folder gets past the unshared handle)
// takes the output's name away while ffmpeg runs: no pack is where the user looks, so no success.
// The file framepack made, wherever it went, holds no frame it promises.
TEST_F(NameSwapTest, OutputRemovedOrMovedAwayWhileFfmpegRunsIsNoSuccess) {
  struct Case {
    const char* what;
    std::function<void()> act;
    const char* then_at;  // a file there afterwards, in the working folder
    const char* holding;  // and what it holds
  };
  const Case cases[] = {
      {"removed", [&] { unlink(At("out.bin").c_str()); }, "clip.mp4", "video bytes"},
      {"moved away", [&] { rename(At("out.bin").c_str(), At("moved.bin").c_str()); }, "moved.bin",
       ""},
      {"replaced by another file",
       [&] {
         WriteFile(At("other.bin"), "another file");
         rename(At("other.bin").c_str(), At("out.bin").c_str());
       },
       "out.bin", "another file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(At("go").c_str());
    unlink(At("out.bin").c_str());
    FakeFfmpeg({"jpeg frame00001.jpg one", "wait_for go", "jpeg frame00002.jpg two"});
    const StartedRun run = StartProgram(FRAMEPACK_EXE, {"clip.mp4", "out.bin"}, folder_);
    ASSERT_TRUE(WaitFor([&] { return FakeWrote(folder_, "frame00001.jpg"); }, 60));
    ASSERT_TRUE(Exists(At("out.bin")));
    c.act();
    WriteFile(At("go"), "");
    const RunResult result = FinishRun(run);
    EXPECT_EQ(result.out, kBanner + "\n\nUnable to write: out.bin\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(ReadFile(At(c.then_at)), c.holding);
    EXPECT_FALSE(Exists(At("lib/temp")));
  }
}

// Cut short by another program while the frames are packed (": > out.bin", a log rotation), the
// output would get a hole of zeros where its first records were, and the right size in the end.
// Emptied again and again until the run ends: one emptying that falls between the check of the
// size and the write it guards goes unseen, so a run emptied once and successful is tried again.
TEST_F(NameSwapTest, OutputEmptiedWhilePackingIsNoSuccess) {
  FakeFfmpeg({"frames 3000 20000"});
  for (int attempt = 0;; ++attempt) {
    ASSERT_LT(attempt, 5) << "every run emptied once went unseen, or ended before it was emptied";
    unlink(At("out.bin").c_str());
    const StartedRun run = StartProgram(FRAMEPACK_EXE, {"clip.mp4", "out.bin"}, folder_);
    // Frames are packed while ffmpeg writes the next ones: until it is near its last frame,
    // records are still to be written.
    int emptied = 0;
    WaitFor(
        [&] {
          if (!ProcessRunning(run.pid) || FakeWrote(folder_, "frame02900.jpg")) return true;
          if (FileSize(At("out.bin")) > 0) emptied += truncate(At("out.bin").c_str(), 0) == 0;
          return false;
        },
        120);
    const RunResult result = FinishRun(run);
    if (emptied == 0 || (emptied == 1 && result.status == 0)) continue;
    EXPECT_EQ(result.out, kBanner + "\n\nUnable to write: out.bin\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(ReadFile(At("out.bin")), "");
    EXPECT_FALSE(Exists(At("lib/temp")));
    break;
  }
}
