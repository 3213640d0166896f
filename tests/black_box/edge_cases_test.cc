// Cases at the edges of what the system does for framepack: a kill in the instant ffmpeg starts,
// a standard output that a Unix shell opened, bytes that a text mode would take for the end,
// names that Windows paths do not keep, and names whose characters take several bytes.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "frame_pack/frame_pack.h"
#include "tests/black_box/test_util.h"

namespace {

class EdgeCasesTest : public ClipFolderTest {
 protected:
  // Returns "" when the file went, deleted as a user would: on the Windows build by cmd.exe's del,
  // which fails while a program runs from the file (or is held suspended). Otherwise what del
  // said and what holds the file.
  std::string DeletedByTheUser(const std::string& relative) const {
    std::string said;
    if (kWindowsBuild) {
      std::string windows_name = relative;
      for (char& c : windows_name) c = c == '/' ? '\\' : c;
      said = RunCmd({"del", windows_name}, folder_).out;
    } else {
      unlink(At(relative).c_str());
    }
    if (!Exists(At(relative))) return "";
    return relative + " kept (del said \"" + said + "\"), held by " + HoldersOf(At(relative));
  }
  // Returns the ids of the processes in the working folder that are wine's loader, started for
  // ffmpeg but never given ffmpeg's process: its command line is still the one that started it.
  std::vector<pid_t> StrandedWineLoaders() const {
    std::vector<pid_t> loaders;
    for (const pid_t pid : ProcessesIn(folder_)) {
      const std::string command = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
      if (command.find("lib\\ffmpeg.exe") != std::string::npos &&
          command.rfind("lib\\ffmpeg.exe", 0) != 0) {
        loaders.push_back(pid);
      }
    }
    return loaders;
  }
  // Returns the number of frames the pack at path holds, after checking it.
  size_t FramesIn(const std::string& path) const {
    std::vector<PackRecord> records;
    EXPECT_EQ(CheckPack(path, false, &records), "");
    return records.size();
  }
};

TEST_F(EdgeCasesTest, KilledAtAnyMomentAsFfmpegStartsLeavesNoFfmpeg) {
  // The real ffmpeg, copied in: a program that still ran, or waited suspended, from this copy
  // would keep it from being deleted.
  const std::string ffmpeg = ReadFile(REAL_FFMPEG_EXE);
  // A minute of video that ffmpeg converts in real time (the filter "realtime"), so that it would
  // still run when looked for.
  const RunResult made =
      Ffmpeg({"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=duration=60:size=64x48:rate=2",
              "-c:v", "libx264", "-pix_fmt", "yuv420p", "clip.mp4"});
  ASSERT_EQ(made.status, 0) << "ffmpeg could not make the sample clip";
  RunOptions quiet;
  quiet.quiet = true;
  // From the instant the scratch folder appears (ffmpeg is started right after) to 30 ms later.
  constexpr int kRuns = 24;
  int stranded = 0;
  int unstarted = 0;
  for (int i = 0; i < kRuns; ++i) {
    const int signal_number = i % 2 == 0 ? SIGKILL : SIGTERM;
    const useconds_t delay = static_cast<useconds_t>(i * 30000 / (kRuns - 1));
    SCOPED_TRACE(std::string(strsignal(signal_number)) + " " + std::to_string(delay) + " us");
    RemoveAll(At("lib/temp"));
    WriteFile(At("lib/ffmpeg.exe"), ffmpeg);
    chmod(At("lib/ffmpeg.exe").c_str(), 0755);
    const StartedRun started = Start({"clip.mp4", "out.bin", "-vf", "realtime"}, quiet);
    // As long as a loaded machine takes to start it, under wine too.
    for (int polls = 0; polls < 600000 && !Exists(At("lib/temp")) &&
                        (polls % 100 != 0 || ProcessRunning(started.pid));
         ++polls) {
      usleep(100);
    }
    if (!Exists(At("lib/temp"))) {
      // Under wine a program now and then never starts (status 1, not a byte of output): the
      // round is played again.
      if (ProcessRunning(started.pid)) kill(-started.pid, SIGKILL);
      const RunResult ended = FinishRun(started);
      ASSERT_TRUE(kWindowsBuild && ended.status == 1 && ended.out.empty() && ++unstarted < 3)
          << "framepack never made lib/temp: status " << ended.status << ", " << ended.out;
      printf("wine never started framepack.exe (status 1, no output): the round once more\n");
      --i;
      continue;
    }
    usleep(delay);
    kill(started.pid, signal_number);
    FinishRun(started);
    EXPECT_TRUE(WaitFor([&] { return FfmpegProcessIn(folder_) == 0; }, 2))
        << "ffmpeg outlived framepack";
    // Under wine the loader of a process the job ended is seen a few tens of milliseconds more.
    // Killed in the instant wine's server makes ffmpeg's process, though, framepack's job ends
    // that process before wine's loader has joined it, and the loader waits for its server's
    // answer for ever: it never runs a line of ffmpeg nor holds lib\ffmpeg.exe, which the user
    // deletes before it is ended here. Windows makes the process and puts it in the job in one
    // system call.
    WaitFor([&] { return StrandedWineLoaders().empty(); }, 1);
    EXPECT_EQ(DeletedByTheUser("lib/ffmpeg.exe"), "");
    for (const pid_t loader : StrandedWineLoaders()) {
      EXPECT_TRUE(kWindowsBuild) << "a loader of ffmpeg outlived framepack natively";
      kill(loader, SIGKILL);
      ++stranded;
    }
    EXPECT_EQ(HonestPack(ReadFile(At("out.bin"))), "");
    if (HasFailure()) break;
  }
  if (stranded > 0) std::printf("wine left its loader of ffmpeg waiting %d times\n", stranded);
  WriteFile(At("lib/ffmpeg.exe"), ffmpeg);
  chmod(At("lib/ffmpeg.exe").c_str(), 0755);
  const RunResult next = Convert({"clip.mp4", "out.bin"}, quiet);
  EXPECT_EQ(next.out, kBanner + kSuccess);
  EXPECT_EQ(FramesIn(At("out.bin")), 120u);
  EXPECT_FALSE(Exists(At("lib/temp")));
  EXPECT_FALSE(Exists(At("lib/temp.lock")));
}

TEST_F(EdgeCasesTest, OutputThatAUnixShellSendsStandardOutputToIsRefused) {
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  RunOptions same;
  same.stdout_file = "same.pack";
  RunResult run = Convert({"clip.mp4", "same.pack"}, same);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(OurLines(ReadFile(At("same.pack"))),
            kBanner + "Output is also standard output or error: same.pack\n");
  EXPECT_FALSE(FfmpegRan());
  EXPECT_FALSE(Exists(At("lib/temp")));

  // Another file, or a pipe (| tee log), as standard output is no output.
  RunOptions log;
  log.stdout_file = "log.txt";
  run = Convert({"clip.mp4", "out.bin"}, log);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(OurLines(ReadFile(At("log.txt"))), kBanner + kSuccess);
  EXPECT_EQ(ReadFile(At("out.bin")), PackOfImages({"one"}));
  run = Convert({"clip.mp4", "piped.bin"});
  EXPECT_EQ(run.out, kBanner + kSuccess);
  EXPECT_EQ(ReadFile(At("piped.bin")), PackOfImages({"one"}));
}

TEST_F(EdgeCasesTest, EchoGoesOnPastCtrlZAndFfmpegIsNeverHeldUp) {
  // More after the byte than a pipe holds, then a frame: ffmpeg must get to write it.
  constexpr int kLines = 20000;
  FakeFfmpeg({"out A\\x1a B\\r\\n", "repeat 20000 0123456789\\x1a\\r\\n", "out C\\rD\\r\\n",
              "jpeg frame00001.jpg one"});
  const RunResult run = Convert({"clip.mp4", "out.bin"});
  std::string echo = "A\x1a B\n\n";
  for (int i = 0; i < kLines; ++i) echo += "0123456789\x1a\n\n";
  echo += "C\rD\n\n";
  EXPECT_TRUE(run.out == kBanner + echo + kSuccess)
      << run.out.size() << " bytes of output, " << (kBanner + echo + kSuccess).size()
      << " expected";
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(At("out.bin")), PackOfImages({"one"}));
}

TEST_F(EdgeCasesTest, ScratchEntriesThatWindowsPathsDoNotKeepAreRemoved) {
  // Names that lose their ending dots or spaces in a Windows path, or name a device there.
  const std::vector<std::string> files = {"x.",     "y ",  "...",      ".. /z",
                                          ".. /w.", "nul", "COM1.txt", "sub./a "};
  auto make = [&](const std::string& folder) {
    for (const std::string& file : files) {
      const size_t cut = file.find('/');
      if (cut != std::string::npos) mkdir(At(folder + "/" + file.substr(0, cut)).c_str(), 0755);
      WriteFile(At(folder + "/" + file), file);
    }
  };
  // Left in lib/temp by another tool.
  mkdir(At("lib/temp").c_str(), 0755);
  make("lib/temp");
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  RunResult run = Convert({"clip.mp4", "out.bin"});
  EXPECT_EQ(run.out, kBanner + kSuccess);
  EXPECT_EQ(ReadFile(At("out.bin")), PackOfImages({"one"}));
  EXPECT_FALSE(Exists(At("lib/temp")));

  // Written while ffmpeg runs: only the frame is packed, and everything goes.
  mkdir(At("made").c_str(), 0755);
  make("made");
  WriteFile(At("made/frame00001.jpg"), JpegImage("one"));
  FakeFfmpeg({"wait_for adopted"});
  run = ConvertAdopting("made", {"clip.mp4", "out.bin"});
  EXPECT_EQ(run.out, kBanner + kSuccess);
  EXPECT_EQ(ReadFile(At("out.bin")), PackOfImages({"one"}));
  EXPECT_FALSE(Exists(At("lib/temp")));
}

// Returns count times a character that takes three bytes in UTF-8.
std::string Wide(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "\xe6\xbc\xa2";  // U+6F22
  return text;
}

TEST_F(EdgeCasesTest, CommandLineLimitCountsBytes) {
  // The fixed part of the command line is 52 bytes; with ".mp4", 66 characters make 254 bytes.
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  const std::string fits = Wide(66) + ".mp4";
  WriteFile(At(fits), "video bytes");
  RunResult run = Convert({fits, "out.bin"});
  EXPECT_EQ(run.out, kBanner + kSuccess);
  EXPECT_EQ(ReadFile(At("out.bin")), PackOfImages({"one"}));
  for (const int characters : {67, 70}) {
    const std::string too_long = Wide(characters) + ".mp4";
    WriteFile(At(too_long), "video bytes");
    run = Convert({too_long, "out.bin"});
    EXPECT_EQ(run.out, kBanner + "Command line too long for: " + too_long + "\n");
    EXPECT_EQ(run.status, 1);
  }
}

TEST_F(EdgeCasesTest, OutputPathOfThreeHundredBytesConverts) {
  // 100 characters, 301 bytes: past a 260-byte buffer, well within Windows' 260 characters.
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  const std::string folder = Wide(50);
  mkdir(At(folder).c_str(), 0755);
  const std::string output = folder + "/" + Wide(50);
  const RunResult run = Convert({"clip.mp4", output});
  EXPECT_EQ(run.out, kBanner + kSuccess);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(At(output)), PackOfImages({"one"}));
}

}  // namespace
