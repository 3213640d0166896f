// The packing progress: one line on a terminal's standard error, rewritten in place and blanked
// before the next line; nothing when standard error is no terminal, nothing ever on standard
// output.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/black_box/test_util.h"

namespace {

// What a terminal showed of the progress: each line shown, and whether it was blanked at the end.
struct Progress {
  std::vector<std::string> lines;
  bool blanked = false;
  std::string rest;  // anything that is neither
};

// Returns the progress lines in bytes written to a terminal: "\rPacking frame N of M" each, and
// "\r", as many blanks as the last line was long, "\r" to blank it.
Progress ReadProgress(const std::string& bytes) {
  Progress progress;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t next = bytes.find('\r', at + 1);
    const std::string piece = bytes.substr(at, next == std::string::npos ? next : next - at);
    at = next == std::string::npos ? bytes.size() : next;
    if (piece.rfind("\rPacking frame ", 0) == 0 && !progress.blanked) {
      progress.lines.push_back(piece.substr(1));
    } else if (!progress.lines.empty() && !progress.blanked &&
               piece == "\r" + std::string(progress.lines.back().size(), ' ') &&
               at < bytes.size() && bytes.substr(at) == "\r") {
      progress.blanked = true;
      at = bytes.size();
    } else {
      progress.rest += piece;
    }
  }
  return progress;
}

// Returns the numbers N of "Packing frame N of count", or an empty list if a line says otherwise.
std::vector<unsigned> FrameNumbers(const Progress& progress, unsigned count) {
  std::vector<unsigned> numbers;
  for (const std::string& line : progress.lines) {
    unsigned number = 0, of = 0;
    char end = 0;
    if (sscanf(line.c_str(), "Packing frame %u of %u%c", &number, &of, &end) != 2 || of != count ||
        line != "Packing frame " + std::to_string(number) + " of " + std::to_string(count)) {
      return {};
    }
    numbers.push_back(number);
  }
  return numbers;
}

class ProgressTest : public ClipFolderTest {
 protected:
  // Makes out.fifo, a FIFO, and returns a thread that reads what framepack packs into it to its
  // end, into pack. The frames for a pipe wait for ffmpeg's end, the count going first: they
  // are all packed then, with the progress shown. (Into a file they are packed as ffmpeg
  // finishes them, while ffmpeg shows its own progress.)
  std::thread PackIntoFifo(std::string* pack) const {
    EXPECT_EQ(mkfifo(At("out.fifo").c_str(), 0644), 0);
    return std::thread([this, pack] { *pack = ReadFile(At("out.fifo")); });
  }
  // Returns framepack's result with standard error on a new pseudo-terminal and standard output a
  // pipe; terminal gets what the terminal received, seconds how long the run took.
  RunResult ConvertWithTerminalStderr(std::string* terminal, double* seconds) const {
    int master = -1, slave = -1;
    termios raw;
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return {};
    }
    RunOptions options;
    options.stderr_to = ttyname(slave);
    const auto start = std::chrono::steady_clock::now();
    const StartedRun run = Start({"clip.mp4", "out.fifo"}, options);
    close(slave);
    // Read as it comes: a terminal nobody reads would stop the run once its buffer is full.
    std::string shown;
    char chunk[4096];
    for (ssize_t got; (got = read(master, chunk, sizeof chunk)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;  // EIO once every end of the terminal is closed
      shown.append(chunk, static_cast<size_t>(got));
    }
    close(master);
    const RunResult result = FinishRun(run);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *terminal = shown;
    return result;
  }
};

TEST_F(ProgressTest, TerminalOnStandardErrorShowsOneLineBlankedAtTheEnd) {
  SKIP_ON_WINDOWS_BUILD(kWineConsole);
  constexpr unsigned kFrames = 3000;
  FakeFfmpeg({"frames " + std::to_string(kFrames) + " 5"});
  std::string pack;
  std::thread reader = PackIntoFifo(&pack);
  std::string terminal;
  double seconds = 0;
  const RunResult run = ConvertWithTerminalStderr(&terminal, &seconds);
  reader.join();
  EXPECT_EQ(run.out, kBanner + kSuccess);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(HonestPack(pack), "");
  EXPECT_EQ(PackCount(pack), kFrames);

  const Progress progress = ReadProgress(terminal);
  EXPECT_EQ(progress.rest, "") << terminal;
  EXPECT_TRUE(progress.blanked) << terminal;
  const std::vector<unsigned> numbers = FrameNumbers(progress, kFrames);
  ASSERT_FALSE(numbers.empty()) << terminal;
  EXPECT_EQ(numbers.front(), 1u);
  EXPECT_EQ(numbers.back(), kFrames);
  for (size_t i = 1; i < numbers.size(); ++i) EXPECT_LT(numbers[i - 1], numbers[i]);
  // A few times a second at most, besides the first and the last frame.
  EXPECT_LE(numbers.size(), 2 + static_cast<size_t>(seconds * 4) + 1) << terminal;
}

TEST_F(ProgressTest, OneTerminalForBothStreamsHasTheLineBlankedBeforeTheSuccessLine) {
  SKIP_ON_WINDOWS_BUILD(kWineConsole);
  FakeFfmpeg({"frames 3 5"});
  std::string pack;
  std::thread reader = PackIntoFifo(&pack);
  RunOptions options;
  options.on_terminal = true;
  const RunResult run = Convert({"clip.mp4", "out.fifo"}, options);
  reader.join();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(PackCount(pack), 3u);
  const std::string before = kBanner + "\n\n";
  const std::string after = "\x1b[0;32mConverted successful!\n\x1b[0m";
  ASSERT_EQ(run.out.substr(0, before.size()), before) << run.out;
  ASSERT_GE(run.out.size(), before.size() + after.size()) << run.out;
  ASSERT_EQ(run.out.substr(run.out.size() - after.size()), after) << run.out;
  const Progress progress =
      ReadProgress(run.out.substr(before.size(), run.out.size() - before.size() - after.size()));
  EXPECT_EQ(progress.rest, "") << run.out;
  EXPECT_TRUE(progress.blanked) << run.out;
  const std::vector<unsigned> numbers = FrameNumbers(progress, 3);
  ASSERT_FALSE(numbers.empty()) << run.out;
  EXPECT_EQ(numbers.front(), 1u);
  EXPECT_EQ(numbers.back(), 3u);
}

TEST_F(ProgressTest, StandardErrorThatIsNoTerminalGetsNothing) {
  FakeFfmpeg({"frames 50 5"});
  RunOptions options;
  options.stderr_to = "err.txt";
  const RunResult run = Convert({"clip.mp4", "out.bin"}, options);
  EXPECT_EQ(run.out, kBanner + kSuccess);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(At("err.txt")), "");
}

}  // namespace
