// A shell's job control reaches ffmpeg through framepack: Ctrl+Z stops both, fg or bg continues
// both. And an interruption while the output waits to be opened is an interruption like any other.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/black_box/test_util.h"

namespace {

class JobControlTest : public ClipFolderTest {
 protected:
  // Returns how many frames the fake ffmpeg has written.
  int FramesWritten() const {
    const std::string written = ReadFile(At("written.txt"));
    return written == "<missing>"
               ? 0
               : static_cast<int>(std::count(written.begin(), written.end(), '\n'));
  }
};

// Returns the state letter of the process (R, S, T for stopped, ...), or '?' when it is gone.
char StateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return '?';
  const size_t state = line.rfind(')');
  return state != std::string::npos && state + 2 < line.size() ? line[state + 2] : '?';
}

// Returns what the process waits in, as the kernel names it.
std::string WaitChannelOf(pid_t pid) { return ReadFile("/proc/" + std::to_string(pid) + "/wchan"); }

TEST_F(JobControlTest, FfmpegStopsAndGoesOnWithFramepack) {
  SKIP_ON_WINDOWS_BUILD(kNoJobControl);
  if (getenv("FRAMEPACK_TEST_WRAPPER") != nullptr) {
    GTEST_SKIP() << "valgrind holds a stop signal back while a call that restarts waits, and "
                    "never stops a program on one it passes on";
  }
  // Ctrl+Z, and a background job reading or writing its terminal.
  for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(stop));
    FakeFfmpeg({"pause 20", "frames 999999 0"});
    const StartedRun started = Start({"clip.mp4", "out.bin"});
    ASSERT_TRUE(WaitFor([&] { return FakeWrote(folder_, "frame00002.jpg"); }, 20));
    const pid_t ffmpeg = FfmpegProcessIn(folder_);
    ASSERT_NE(ffmpeg, 0);
    // To framepack's process group, as a terminal sends it to the job in the foreground.
    kill(-started.pid, stop);
    EXPECT_TRUE(WaitFor([&] { return StateOf(started.pid) == 'T' && StateOf(ffmpeg) == 'T'; }, 5))
        << "framepack " << StateOf(started.pid) << ", ffmpeg " << StateOf(ffmpeg);
    const int stopped_at = FramesWritten();
    usleep(300000);
    EXPECT_EQ(FramesWritten(), stopped_at) << "ffmpeg went on writing while stopped";
    // As fg or bg continues the job.
    kill(-started.pid, SIGCONT);
    EXPECT_TRUE(WaitFor([&] { return FramesWritten() > stopped_at + 2; }, 5))
        << "ffmpeg stayed stopped";
    EXPECT_NE(StateOf(started.pid), 'T');
    kill(-started.pid, SIGINT);
    const RunResult run = FinishRun(started);
    EXPECT_EQ(run.out, kBanner + "Unable to convert clip.mp4: interrupted\n");
    EXPECT_EQ(run.status, InterruptedStatus(SIGINT));
    EXPECT_TRUE(WaitFor([&] { return !ProcessRunning(ffmpeg); }, 2)) << "ffmpeg outlived the run";
    EXPECT_FALSE(Exists(At("lib/temp")));
    EXPECT_FALSE(Exists(At("lib/temp.lock")));
  }
}

TEST_F(JobControlTest, TermWhileTheOutputFifoWaitsForAReaderIsAnInterruption) {
  SKIP_ON_WINDOWS_BUILD(kNoFifoOutput);
  ASSERT_EQ(mkfifo(At("out.fifo").c_str(), 0644), 0);
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  const StartedRun started = Start({"clip.mp4", "out.fifo"});
  // Opening a FIFO for writing waits until something opens it for reading.
  ASSERT_TRUE(WaitFor([&] { return WaitChannelOf(started.pid) == "wait_for_partner"; }, 20))
      << "framepack waits in " << WaitChannelOf(started.pid);
  kill(started.pid, SIGTERM);
  const RunResult run = FinishRun(started);
  EXPECT_EQ(run.out, kBanner + "Unable to convert clip.mp4: interrupted\n");
  EXPECT_EQ(run.status, InterruptedStatus(SIGTERM));
  EXPECT_FALSE(FfmpegRan());
  struct stat st;
  EXPECT_TRUE(lstat(At("out.fifo").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
  EXPECT_FALSE(Exists(At("lib/temp")));
  EXPECT_FALSE(Exists(At("lib/temp.lock")));
}

}  // namespace
