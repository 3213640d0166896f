// Status lines on a terminal: the colour, the text, the terminal's own colours restored, no colour
// for a user or a terminal that wants none, and framepack's line on a line of its own.
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/black_box/test_util.h"

namespace {

class ConsoleTest : public WorkFolderTest {
 protected:
  RunResult OnTerminal(const std::vector<std::string>& args,
                       const std::vector<std::string>& environment = {}) const {
    RunOptions options;
    options.on_terminal = true;
    options.quiet = true;  // the packing's progress, on standard error, is not looked at here
    options.environment = environment;
    return Convert(args, options);
  }
};

// Returns the rows a terminal shows for bytes written to it, blanks at their ends left out:
// a carriage return goes back to the row's start, a line feed down to the next row's start, ESC [ K
// blanks the rest of the row, ESC [ n C moves right; other sequences (colours, the cursor shown or
// hidden) change no text. wine draws its console with these.
std::vector<std::string> Screen(const std::string& bytes) {
  std::vector<std::string> rows(1);
  size_t column = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string& row = rows.back();
    const char c = bytes[i];
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      rows.emplace_back();
      column = 0;
    } else if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      size_t end = i + 2;
      while (end < bytes.size() && !(bytes[end] >= '@' && bytes[end] <= '~')) ++end;
      if (end == bytes.size()) break;
      const std::string parameters = bytes.substr(i + 2, end - i - 2);
      if (bytes[end] == 'K' && row.size() > column) row.resize(column);
      if (bytes[end] == 'C') column += parameters.empty() ? 1 : std::stoul(parameters);
      i = end;
    } else {
      if (row.size() < column + 1) row.resize(column + 1, ' ');
      row[column++] = c;
    }
  }
  for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
  return rows;
}

// Returns whether bytes hold a sequence that sets the foreground red or green (31 or 32).
bool Coloured(const std::string& bytes) {
  for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
    const size_t end = bytes.find('m', at);
    const std::string sequence = bytes.substr(at + 2, end == std::string::npos ? 0 : end - at - 2);
    if (sequence.find_first_not_of("0123456789;") != std::string::npos) continue;
    for (const std::string colour : {"31", "32"}) {
      const size_t found = (";" + sequence + ";").find(";" + colour + ";");
      if (found != std::string::npos) return true;
    }
  }
  return false;
}

TEST_F(ConsoleTest, FailureIsRedOnTheTerminalsOwnBackgroundAndResetAfterwards) {
  SKIP_ON_WINDOWS_BUILD(kWineConsole);
  const RunResult run = OnTerminal({"missing.mp4", "out.bin"});
  EXPECT_EQ(run.out, kBanner + "\x1b[0;31mmissing.mp4 file not found.\n\x1b[0m");
  EXPECT_EQ(run.status, 1);
}

TEST_F(ConsoleTest, SuccessIsGreenAndResetAfterwards) {
  SKIP_ON_WINDOWS_BUILD(kWineConsole);
  WriteFile(At("clip.mp4"), "video bytes");
  FakeFfmpeg({"out working\\n", "jpeg frame00001.jpg one"});
  const RunResult run = OnTerminal({"clip.mp4", "out.bin"});
  EXPECT_EQ(run.out, kBanner + "working\n\n\n\n\x1b[0;32mConverted successful!\n\x1b[0m");
  EXPECT_EQ(run.status, 0);
}

TEST_F(ConsoleTest, UsageLineIsPlain) {
  SKIP_ON_WINDOWS_BUILD(kWineConsole);
  const RunResult run = OnTerminal({});
  EXPECT_EQ(run.out, "args: InputVideo OutputVideo Options\n");
  EXPECT_EQ(run.status, 1);
}

TEST_F(ConsoleTest, NoColourForNoColorOrADumbTerminal) {
  struct Case {
    std::vector<std::string> environment;
    bool coloured;
  };
  const Case cases[] = {
      {{}, true},
      {{"NO_COLOR=1"}, false},
      {{"NO_COLOR=0"}, false},
      {{"NO_COLOR="}, true},
      {{"TERM=dumb"}, false},
      {{"TERM=xterm"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.environment));
    const RunResult run = OnTerminal({"missing.mp4", "out.bin"}, c.environment);
    EXPECT_EQ(Coloured(run.out), c.coloured) << ::testing::PrintToString(run.out);
    const std::vector<std::string> screen = Screen(run.out);
    EXPECT_NE(std::find(screen.begin(), screen.end(), "missing.mp4 file not found."), screen.end())
        << ::testing::PrintToString(run.out);
    EXPECT_EQ(run.status, 1);
    if (!kWindowsBuild && !c.coloured) {
      EXPECT_EQ(run.out, kBanner + "missing.mp4 file not found.\n");
    }
  }
}

// ffmpeg's progress line ends in a carriage return, and stands unfinished when a Ctrl+C stops it:
// framepack's line must not be written over it.
TEST_F(ConsoleTest, InterruptedLineStandsAloneAfterFfmpegsProgress) {
  const std::string progress =
      "frame=   30 fps=0.0 q=1.0 size=N/A time=00:00:01.00 bitrate=N/A speed=16.2x    ";
  const std::string line = "Unable to convert clip.mp4: interrupted";
  WriteFile(At("clip.mp4"), "video bytes");
  FakeFfmpeg({"err " + progress + "\\r", "sleep 60000"});
  for (const bool on_terminal : {false, true}) {
    SCOPED_TRACE(on_terminal ? "on a terminal" : "both streams into one pipe");
    if (on_terminal) SKIP_ON_WINDOWS_BUILD(kWineConsoleTakesNoCtrlC);
    RunOptions options;
    options.on_terminal = on_terminal;
    options.merge_stderr = !on_terminal;
    const StartedRun started = Start({"clip.mp4", "out.bin"}, options);
    std::string shown;
    char chunk[4096];
    while (shown.find("speed=16.2x") == std::string::npos) {
      const ssize_t got = read(started.output, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      shown.append(chunk, static_cast<size_t>(got));
    }
    // To the whole group, as a terminal's Ctrl+C goes.
    kill(-started.pid, SIGINT);
    const RunResult run = FinishRun(started);
    // Those of our lines that came before are as FinishRun gives the rest.
    shown = OurLines(shown) + run.out;
    EXPECT_EQ(run.status, InterruptedStatus(SIGINT));
    if (on_terminal) {
      const std::vector<std::string> screen = Screen(shown);
      ASSERT_GE(screen.size(), 2u) << ::testing::PrintToString(shown);
      EXPECT_EQ(screen[screen.size() - 2], line) << ::testing::PrintToString(shown);
      EXPECT_EQ(screen.back(), "");
    } else {
      // Redirected, the bytes are exactly what the two programs wrote.
      EXPECT_EQ(shown, kBanner + progress + "\r" + line + "\n");
    }
    EXPECT_FALSE(Exists(At("lib/temp")));
  }
}

}  // namespace
