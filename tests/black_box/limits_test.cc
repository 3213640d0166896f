// A run under a tight limit on open files or on address space fails like any other: one red line,
// the output empty, and nothing left in lib/ but ffmpeg.
#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/black_box/test_util.h"

namespace {

class LimitsTest : public ClipFolderTest {
 protected:
  // Returns the names in lib/, sorted and joined by blanks.
  std::string LibHolds() const {
    std::vector<std::string> names;
    if (DIR* lib = opendir(At("lib").c_str())) {
      while (const dirent* entry = readdir(lib)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(lib);
    }
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
    return joined;
  }
  // Expects a failed run to have ended as every failure does: the banner, perhaps the blank lines
  // after ffmpeg's echo, one red line, nothing of the run left and the output empty or never made.
  void ExpectCleanFailure(const RunResult& run) const {
    EXPECT_EQ(run.status, 1);
    std::string rest = run.out.substr(0, kBanner.size()) == kBanner ? run.out.substr(kBanner.size())
                                                                    : "<no banner> " + run.out;
    if (rest.substr(0, 2) == "\n\n") rest = rest.substr(2);
    EXPECT_TRUE(rest.rfind("Unable", 0) == 0 && std::count(rest.begin(), rest.end(), '\n') == 1 &&
                rest.back() == '\n')
        << "not one red line: " << run.out;
    EXPECT_EQ(LibHolds(), "ffmpeg.exe");
    EXPECT_TRUE(ReadFile(At("out.bin")) == "" || !Exists(At("out.bin")));
  }
};

TEST_F(LimitsTest, FewOpenFilesEndInOneRedLineAndLeaveNothing) {
  SKIP_ON_WINDOWS_BUILD(kWineNeedsOpenFiles);
  if (UnderMemoryTool()) GTEST_SKIP() << "a memory tool keeps files of its own open";
  FakeFfmpeg({"jpeg frame00001.jpg one", "jpeg frame00002.jpg two"});
  bool converted = false;
  // Three standard files, the input, two for the lock, the output and ffmpeg's two pipes are
  // what a run holds as ffmpeg starts; the fake needs one more.
  for (rlim_t files = 4; files <= 16 && !converted; ++files) {
    SCOPED_TRACE("at most " + std::to_string(files) + " files open");
    RemoveAll(At("out.bin"));
    RunOptions options;
    options.open_files = files;
    const RunResult run = Convert({"clip.mp4", "out.bin"}, options);
    converted = run.status == 0;
    if (converted) {
      EXPECT_EQ(run.out, kBanner + kSuccess);
      EXPECT_EQ(ReadFile(At("out.bin")), PackOfImages({"one", "two"}));
      EXPECT_EQ(LibHolds(), "ffmpeg.exe");
    } else {
      ExpectCleanFailure(run);
    }
  }
  EXPECT_TRUE(converted);
}

TEST_F(LimitsTest, RunningOutOfMemoryAmongManyFramesIsOneRedLineAndLeavesNothing) {
  SKIP_ON_WINDOWS_BUILD(kWineNeedsAddressSpace);
  if (UnderMemoryTool()) GTEST_SKIP() << "a memory tool needs more address space than the limits";
  FakeFfmpeg({"frames 50000 0"});
  bool converted = false;
  bool out_of_memory_among_frames = false;
  // From too little for anything up to enough: between them the listing of the frames runs out.
  for (rlim_t mib = 16; mib <= 96 && !converted; mib += 2) {
    SCOPED_TRACE("address space of " + std::to_string(mib) + " MiB");
    RunOptions options;
    options.address_space = mib << 20;
    const RunResult run = Convert({"clip.mp4", "out.bin"}, options);
    converted = run.status == 0;
    if (converted) {
      EXPECT_EQ(run.out, kBanner + kSuccess);
      std::vector<PackRecord> records;
      EXPECT_EQ(CheckPack(At("out.bin"), false, &records), "");
      EXPECT_EQ(records.size(), 50000u);
      EXPECT_EQ(LibHolds(), "ffmpeg.exe");
    } else {
      ExpectCleanFailure(run);
      out_of_memory_among_frames |=
          run.out == kBanner + "\n\nUnable to convert clip.mp4: out of memory\n";
    }
  }
  EXPECT_TRUE(converted);
  EXPECT_TRUE(out_of_memory_among_frames) << "no limit ran out of memory among the frames";
}

}  // namespace
