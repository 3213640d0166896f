// framepack --help and --version: asked for alone, answered on standard output with status 0,
// nothing touched; anything else short of two arguments stays the usage line.

#include <string>
#include <utility>
#include <vector>

#include "tests/black_box/test_util.h"

namespace {

// Each test below ends by checking that the leftover in lib/temp/keep.txt is unchanged and that
// ffmpeg never ran, before the base class's TearDown.
class HelpTest : public LeftoverFolderTest {
 protected:
  void TearDown() override {
    EXPECT_EQ(ReadFile(At("lib/temp/keep.txt")), kLeftover);
    EXPECT_FALSE(FfmpegRan());
    LeftoverFolderTest::TearDown();
  }
};

TEST_F(HelpTest, HelpDescribesTheArgumentsTheFilesAndTheExitStatus) {
  std::vector<std::string> switches = {"--help", "-h"};
  if (kWindowsBuild) switches.push_back("/?");
  for (const std::string& help : switches) {
    SCOPED_TRACE(help);
    const RunResult run = Convert({help});
    EXPECT_EQ(run.status, 0);
    // The help begins with the usage line; sizeof also counts kUsage's terminating null, hence the
    // minus one.
    EXPECT_EQ(run.out.substr(0, sizeof kUsage - 1), kUsage);
    // Each build names ffmpeg as its own paths are written.
    for (const std::string& text : std::vector<std::string>{
             "InputVideo ", "OutputVideo ", "Options ", " lib" + kSeparator + "ffmpeg.exe ",
             "lib/temp", "Exit status: 0 after a completed conversion, 1 otherwise", "--version"}) {
      // Each text need only appear somewhere in the help; a failure prints the missing text and
      // the whole help.
      EXPECT_NE(run.out.find(text), std::string::npos) << text << " missing from:\n" << run.out;
    }
    // The help names "/?" on the Windows build and nowhere else.
    EXPECT_EQ(run.out.find("/?") != std::string::npos, kWindowsBuild) << run.out;
  }
}

TEST_F(HelpTest, VersionIsTheNameAndTheVersion) {
  const RunResult run = Convert({"--version"});
  EXPECT_EQ(run.out, std::string("framepack ") + VERSION + "\n");
  EXPECT_EQ(run.status, 0);
}

TEST_F(HelpTest, HelpOrVersionThatCannotBeWrittenFails) {
  std::vector<std::pair<std::string, std::string>> asks = {{FRAMEPACK_EXE, "--help"},
                                                           {FRAMEPACK_EXE, "-h"},
                                                           {FRAMEPACK_EXE, "--version"},
                                                           {INSPECT_EXE, "--help"},
                                                           {INSPECT_EXE, "--version"}};
  if (kWindowsBuild) asks.push_back({FRAMEPACK_EXE, "/?"});
  for (const auto& [program, ask] : asks) {
    SCOPED_TRACE(program + " " + ask);
    RunOptions options;
    // Every write to /dev/full fails, so the help or version text cannot reach standard output;
    // the error line goes to err.txt instead.
    options.stdout_file = "/dev/full";
    options.stderr_to = "err.txt";
    const RunResult run = RunProgram(program, {ask}, folder_, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(OurLines(ReadFile(At("err.txt"))), "Unable to write to standard output\n");
  }
}

// Only the exact spellings count: other cases, one dash fewer or more, a value after "=", a bare
// name or an empty argument all get the usage line with status 1.
TEST_F(HelpTest, AnyOtherSingleArgumentIsTheUsageLine) {
  std::vector<std::string> others = {"--HELP", "-help",     "--h",  "-H",       "--version=1",
                                     "-v",     "--Version", "help", "clip.mp4", ""};
  // "/?" is help only on Windows, so elsewhere it is just another argument.
  if (!kWindowsBuild) others.push_back("/?");
  for (const std::string& other : others) {
    const RunResult run = Convert({other});
    EXPECT_EQ(run.out, kUsage) << other;
    EXPECT_EQ(run.status, 1) << other;
  }
}

TEST_F(HelpTest, HelpOrVersionBesideOtherArgumentsIsAnInputName) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help", "out.bin"}, {"--version", "out.bin"}}) {
    // With a second argument the switch is read as the input name, so the run stops at the file's
    // absence and no output is made.
    const RunResult run = Convert(args);
    EXPECT_EQ(run.out, kBanner + args[0] + " file not found.\n");
    EXPECT_EQ(run.status, 1);
  }
  EXPECT_FALSE(Exists(At("out.bin")));
}

}  // namespace
