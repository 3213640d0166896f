// The input and the output are decided on the files themselves, never on their names: whatever a
// name comes to mean through a link, a "..", a swap or another conversion, the file ffmpeg reads,
// ffmpeg itself and another run's files are never emptied.
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/black_box/test_util.h"

namespace {

class IdentityTest : public ClipFolderTest {
 protected:
  // Makes the working folder sub of this one, with the fake ffmpeg following lines; returns its
  // path.
  std::string SecondFolder(const std::string& sub, const std::vector<std::string>& lines) const {
    const std::string folder = At(sub);
    mkdir(folder.c_str(), 0755);
    mkdir((folder + "/lib").c_str(), 0755);
    WriteFile(folder + "/lib/ffmpeg.exe", ReadFile(FAKE_FFMPEG_EXE));
    chmod((folder + "/lib/ffmpeg.exe").c_str(), 0755);
    std::string script;
    for (const std::string& line : lines) script += line + "\n";
    WriteFile(folder + "/fake.txt", script);
    return folder;
  }
  // Returns a conversion started here, its output out.bin, its ffmpeg held at the fake's line
  // "wait_for resumed" until Resume: whatever runs meanwhile runs while it holds its output and
  // its lock.
  StartedRun StartHeldConversion() const {
    unlink(At("resumed").c_str());
    const StartedRun run = Start({"clip.mp4", "out.bin"});
    EXPECT_TRUE(WaitFor([&] { return FfmpegProcessIn(folder_) != 0; }, 60))
        << "the first run never reached ffmpeg";
    return run;
  }
  void Resume() const { WriteFile(At("resumed"), ""); }
};

// A loop device over a file, attached while it lives: a block device that holds the file's bytes.
class LoopDevice {
 public:
  explicit LoopDevice(const std::string& image) {
    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int number = control < 0 ? -1 : ioctl(control, LOOP_CTL_GET_FREE);
    if (control >= 0) close(control);
    if (number < 0) {
      reason_ = "no free loop device (this needs root and /dev/loop-control)";
      return;
    }
    const std::string path = "/dev/loop" + std::to_string(number);
    device_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    const int backing = open(image.c_str(), O_RDWR | O_CLOEXEC);
    if (device_ >= 0 && backing >= 0 && ioctl(device_, LOOP_SET_FD, backing) == 0) {
      path_ = path;
    } else {
      reason_ = path + " cannot be attached to a file here";
    }
    if (backing >= 0) close(backing);
  }
  ~LoopDevice() {
    if (!path_.empty()) {
      fsync(device_);  // what was written to the device reaches the file before it goes
      ioctl(device_, LOOP_CLR_FD, 0);
    }
    if (device_ >= 0) close(device_);
  }
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  int device_ = -1;
  std::string path_;  // empty when none could be attached
  std::string reason_;
};

TEST_F(IdentityTest, BlockDeviceAsInputAndOutputIsRefused) {
  // A video read straight from a disk: the disk holds what is written to it, as a file does, so
  // the same device as the output, named alike or through a link, is the input. Under wine the
  // Unix device opens as a disk file too.
  const std::string bytes(65536, 'v');
  WriteFile(At("disk.img"), bytes);
  {
    const LoopDevice disk(At("disk.img"));
    if (disk.path().empty()) GTEST_SKIP() << disk.reason();
    ASSERT_EQ(symlink(disk.path().c_str(), At("video.raw").c_str()), 0);
    FakeFfmpeg({"jpeg frame00001.jpg one"});
    for (const std::string& input : {disk.path(), std::string("video.raw")}) {
      const RunResult run = Convert({input, disk.path()});
      EXPECT_EQ(run.out, kBanner + "Output would overwrite the input: " + disk.path() + "\n")
          << input;
      EXPECT_EQ(run.status, 1) << input;
    }
    EXPECT_FALSE(FfmpegRan());
  }
  EXPECT_EQ(ReadFile(At("disk.img")), bytes);
}

TEST_F(IdentityTest, InputThroughALinkedParentIsTheFileFfmpegReads) {
  // videos links to media/videos, so the system takes videos/../clip.mp4 as media/clip.mp4, while
  // Windows takes ".." by spelling first: ./clip.mp4.
  mkdir(At("media").c_str(), 0755);
  mkdir(At("media/videos").c_str(), 0755);
  // An old pack by its content, so that only what the input is decides (a video there would be
  // refused on Windows too, as a file that is no frame pack).
  WriteFile(At("media/clip.mp4"), OldPack());
  ASSERT_EQ(symlink("media/videos", At("videos").c_str()), 0);
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  const RunResult run = Convert({"videos/../clip.mp4", "media/clip.mp4"});
  EXPECT_EQ(ReadFile(At("clip.mp4")), "video bytes");
  if (kWindowsBuild) {
    // ffmpeg reads ./clip.mp4 there too, and media/clip.mp4 is just the output.
    EXPECT_EQ(run.out, kBanner + kSuccess);
    EXPECT_EQ(ReadFile(At("media/clip.mp4")), PackOfImages({"one"}));
  } else {
    EXPECT_EQ(run.out, kBanner + "Output would overwrite the input: media/clip.mp4\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(At("media/clip.mp4")), OldPack());
    EXPECT_FALSE(FfmpegRan());
  }
}

TEST_F(IdentityTest, DanglingLinkAsInputIsNotFound) {
  WriteFile(At("out.bin"), OldPack());
  ASSERT_EQ(symlink("nowhere.mp4", At("dang.mp4").c_str()), 0);
  ASSERT_EQ(symlink("loop.mp4", At("loop.mp4").c_str()), 0);
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  for (const std::string input : {"dang.mp4", "loop.mp4"}) {
    const RunResult run = Convert({input, "out.bin"});
    EXPECT_EQ(run.out, kBanner + input + " file not found.\n");
    EXPECT_EQ(run.status, 1);
  }
  EXPECT_EQ(ReadFile(At("out.bin")), OldPack());
  EXPECT_FALSE(Exists(At("nowhere.mp4")));
  EXPECT_FALSE(Exists(At("lib/temp")));
  EXPECT_FALSE(FfmpegRan());
}

TEST_F(IdentityTest, NullDeviceAsOutputConverts) {
  // A device has no identity to read, and is no file of the user's: a trial run writes there.
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  const RunResult run = Convert({"clip.mp4", kWindowsBuild ? "NUL" : "/dev/null"});
  EXPECT_EQ(run.out, kBanner + kSuccess);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(At("clip.mp4")), "video bytes");
  EXPECT_FALSE(Exists(At("lib/temp")));
}

TEST_F(IdentityTest, OutputSwappedForALinkWhileCheckedEmptiesNothing) {
  // ffmpeg as the README has it: lib/ffmpeg.exe a link to the system's.
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  const std::string ffmpeg = ReadFile(At("lib/ffmpeg.exe"));
  ASSERT_EQ(rename(At("lib/ffmpeg.exe").c_str(), At("system_ffmpeg").c_str()), 0);
  ASSERT_EQ(symlink("../system_ffmpeg", At("lib/ffmpeg.exe").c_str()), 0);
  // out.bin turns, again and again, from a file into a link to the input or to ffmpeg and back,
  // each turn one exchange of two names.
  WriteFile(At("out.bin"), OldPack());
  ASSERT_EQ(symlink("clip.mp4", At("to_input").c_str()), 0);
  ASSERT_EQ(symlink("system_ffmpeg", At("to_ffmpeg").c_str()), 0);
  const std::string out = At("out.bin");
  const std::string links[] = {At("to_input"), At("to_ffmpeg")};
  unsigned turn = 0;
  const RepeatedBeside swapper([&] {
    renameat2(AT_FDCWD, out.c_str(), AT_FDCWD, links[turn++ / 2 % 2].c_str(), RENAME_EXCHANGE);
  });
  // Under wine a run is slower, and its window between check and open wider; under a memory
  // tool a few runs are enough to check what they go through.
  const int runs = UnderMemoryTool() ? 5 : kWindowsBuild ? 20 : 100;
  int converted = 0;
  // Each run may meet a link at its open and again at its end, which a slow run (a sanitized
  // build on a loaded machine) meets more often: more runs, as many as it takes, find out.bin a
  // file at both at last.
  for (int i = 0; i < runs || (converted == 0 && i < runs + 300); ++i) {
    const RunResult run = Convert({"clip.mp4", "out.bin"});
    converted += run.status == 0;
    const bool input_kept = ReadFile(At("clip.mp4")) == "video bytes";
    const bool ffmpeg_kept = ReadFile(At("system_ffmpeg")) == ffmpeg;
    EXPECT_TRUE(input_kept) << "run " << i << " emptied the input: " << run.out;
    EXPECT_TRUE(ffmpeg_kept) << "run " << i << " emptied ffmpeg: " << run.out;
    if (!input_kept || !ffmpeg_kept) break;
  }
  EXPECT_GT(converted, 0) << "no run found out.bin a file";
}

TEST_F(IdentityTest, OutputNameComingAndGoingAsASecondNameOfFfmpegEmptiesNothing) {
  // out.bin is, again and again, nothing and then a hard link to lib/ffmpeg.exe: a name that
  // vanishes under the open handle must not hide what the handle holds (wine reads a volume's
  // serial number by the name).
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  const std::string ffmpeg = ReadFile(At("lib/ffmpeg.exe"));
  const std::string out = At("out.bin");
  const std::string link = At("second_name");
  const std::string target = At("lib/ffmpeg.exe");
  const RepeatedBeside swapper([&] {
    unlink(link.c_str());
    if (::link(target.c_str(), link.c_str()) == 0) rename(link.c_str(), out.c_str());
    unlink(out.c_str());
  });
  const int runs = UnderMemoryTool() ? 5 : kWindowsBuild ? 40 : 100;
  for (int i = 0; i < runs; ++i) {
    const RunResult run = Convert({"clip.mp4", "out.bin"});
    const bool ffmpeg_kept = ReadFile(At("lib/ffmpeg.exe")) == ffmpeg;
    EXPECT_TRUE(ffmpeg_kept) << "run " << i << " emptied ffmpeg: " << run.out;
    if (!ffmpeg_kept) break;
  }
}

// Returns whether lines are the banner, empty lines (ffmpeg's, echoed) and then line alone.
bool BannerThen(const std::string& lines, const std::string& line) {
  return lines.size() >= kBanner.size() + line.size() &&
         lines.compare(0, kBanner.size(), kBanner) == 0 &&
         lines.find_first_not_of('\n', kBanner.size()) == lines.size() - line.size() &&
         lines.compare(lines.size() - line.size(), line.size(), line) == 0;
}

TEST_F(IdentityTest, OutputSwappedForStandardOutputWhileCheckedGetsNoPack) {
  // Standard output goes to log.txt, as a shell's redirect sends it; out.bin turns, again and
  // again, into a link to log.txt and back.
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  WriteFile(At("out.bin"), OldPack());
  ASSERT_EQ(symlink("log.txt", At("to_log").c_str()), 0);
  const std::string out = At("out.bin");
  const std::string link = At("to_log");
  const RepeatedBeside swapper(
      [&] { renameat2(AT_FDCWD, out.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE); });
  RunOptions logged;
  logged.stdout_file = "log.txt";
  const int runs = UnderMemoryTool() ? 5 : kWindowsBuild ? 20 : 100;
  int converted = 0;
  for (int i = 0; i < runs || (converted == 0 && i < 4 * runs); ++i) {
    const RunResult run = Convert({"clip.mp4", "out.bin"}, logged);
    converted += run.status == 0;
    // Only our lines in the log, never a pack: the refusal, the success with out.bin a file, or
    // the failure of a pack whose name was swapped away by the end.
    const std::string log = OurLines(ReadFile(At("log.txt")));
    const bool lines_only = log == kBanner + "Output is also standard output or error: out.bin\n" ||
                            (run.status == 0 && log == kBanner + kSuccess) ||
                            (run.status == 1 && BannerThen(log, "Unable to write: out.bin\n"));
    EXPECT_TRUE(lines_only) << "run " << i << " wrote into its own standard output: " << log;
    if (!lines_only) break;
  }
  EXPECT_GT(converted, 0) << "no run found out.bin a file";
}

TEST_F(IdentityTest, SecondConversionToTheSameOutputIsRefusedWhileTheFirstWrites) {
  FakeFfmpeg({"wait_for resumed", "jpeg frame00001.jpg one"});
  const std::string other = SecondFolder("other", {"jpeg frame00001.jpg two"});
  WriteFile(other + "/clip.mp4", "other video");
  const StartedRun first = StartHeldConversion();
  const RunResult second = RunProgram(FRAMEPACK_EXE, {"clip.mp4", "../out.bin"}, other);
  EXPECT_EQ(second.out, kBanner + "Unable to create: ../out.bin\n");
  EXPECT_EQ(second.status, 1);
  EXPECT_FALSE(Exists(other + "/args.txt"));
  EXPECT_FALSE(Exists(other + "/lib/temp"));
  Resume();
  const RunResult done = FinishRun(first);
  EXPECT_EQ(done.out, kBanner + kSuccess);
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(ReadFile(At("out.bin")), PackOfImages({"one"}));
  // Once the first is done, the output is anybody's again.
  const RunResult later = RunProgram(FRAMEPACK_EXE, {"clip.mp4", "../out.bin"}, other);
  EXPECT_EQ(later.out, kBanner + kSuccess);
  EXPECT_EQ(ReadFile(At("out.bin")), PackOfImages({"two"}));
}

TEST_F(IdentityTest, OutputThatIsAnotherConversionsLockIsRefused) {
  FakeFfmpeg({"wait_for resumed", "jpeg frame00001.jpg one"});
  const std::string other = SecondFolder("other", {"jpeg frame00001.jpg two"});
  WriteFile(other + "/clip.mp4", "other video");
  const StartedRun first = StartHeldConversion();
  EXPECT_TRUE(Exists(At("lib/temp.lock")));
  const RunResult second = RunProgram(FRAMEPACK_EXE, {"clip.mp4", "../lib/temp.lock"}, other);
  EXPECT_EQ(second.out, kBanner + "Unable to create: ../lib/temp.lock\n");
  EXPECT_EQ(second.status, 1);
  EXPECT_FALSE(Exists(other + "/args.txt"));
  Resume();
  const RunResult done = FinishRun(first);
  EXPECT_EQ(done.out, kBanner + kSuccess);
  EXPECT_EQ(ReadFile(At("out.bin")), PackOfImages({"one"}));
  EXPECT_FALSE(Exists(At("lib/temp.lock")));
}

class IdentityRealFfmpegTest : public WorkFolderTest {};

TEST_F(IdentityRealFfmpegTest, InputSpeltWithBackslashesIsTheFileFfmpegReads) {
  ASSERT_EQ(symlink(REAL_FFMPEG_EXE, At("lib/ffmpeg.exe").c_str()), 0);
  mkdir(At("sub").c_str(), 0755);
  const RunResult made =
      Ffmpeg({"-v", "error", "-f", "lavfi", "-i", "testsrc=duration=1:size=64x48:rate=10", "-c:v",
              "mjpeg", "sub/clip.avi"});
  ASSERT_EQ(made.status, 0) << "ffmpeg could not make the sample clip";
  RunOptions quiet;
  quiet.quiet = true;
  const RunResult run = Convert({"sub\\clip.avi", "out.bin"}, quiet);
  EXPECT_EQ(run.out, kBanner + kSuccess);
  EXPECT_EQ(run.status, 0);
  std::vector<PackRecord> records;
  EXPECT_EQ(CheckPack(At("out.bin"), true, &records), "");
  EXPECT_EQ(records.size(), 10u);
}

}  // namespace
