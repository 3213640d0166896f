// Nothing of the user's is ever deleted, emptied, overwritten or packed: whatever lib/ holds,
// whatever the output path names, whatever the options and standard input hold.
#include <errno.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/black_box/test_util.h"

namespace {

// Each test starts from ClipFolderTest's working directory, an empty lib beside clip.mp4 holding
// "video bytes", and these helpers make the user's own folder mine/ and check the outcome of a run
// that went through.
class UserFilesTest : public ClipFolderTest {
 protected:
  // Makes the user's folder mine/ with two files in it; returns nothing.
  void MakeUsersFolder() const {
    // mine/ sits beside lib, so a link made as lib/temp with target ../mine reaches it; its
    // frame00001.jpg carries the name of the fake's first frame, so a run that wrote or cleared
    // through a link would change or delete it.
    mkdir(At("mine").c_str(), 0755);
    WriteFile(At("mine/frame00001.jpg"), "my own picture");
    WriteFile(At("mine/notes.txt"), "my notes");
  }
  // A deleted file reads back as "<missing>", so this catches deletion as well as overwriting.
  void ExpectUsersFolderIntact() const {
    EXPECT_EQ(ReadFile(At("mine/frame00001.jpg")), "my own picture");
    EXPECT_EQ(ReadFile(At("mine/notes.txt")), "my notes");
  }
  // Expects a conversion of the fake's frame00001.jpg "one" that went through, and nothing left.
  void ExpectConverted(const RunResult& run) const {
    // The banner followed directly by the success line means the fake printed nothing; both
    // scratch names gone means the folder and its lock were removed after the pack was written.
    EXPECT_EQ(run.out, kBanner + kSuccess);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadFile(At("out.bin")), PackOfImages({"one"}));
    EXPECT_FALSE(Exists(At("lib/temp")));
    EXPECT_FALSE(Exists(At("lib/temp.lock")));
  }
};

// The first run fails at the output, whose folder nodir does not exist, after it has met the
// linked scratch folder; the second run goes through, so both paths are shown to leave mine/
// alone.
TEST_F(UserFilesTest, ScratchFolderThatIsALinkIsRemovedAsALink) {
  MakeUsersFolder();
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  // The target is taken from lib, so lib/temp leads to the working folder's mine/.
  ASSERT_EQ(symlink("../mine", At("lib/temp").c_str()), 0);
  const RunResult failed = Convert({"clip.mp4", "nodir/out.bin"});
  EXPECT_EQ(failed.out, kBanner + "Unable to create: nodir/out.bin\n");
  ExpectUsersFolderIntact();
  // Natively the failed run removed the link itself; under wine it stays, since removing it there
  // would remove mine/.
  EXPECT_EQ(Exists(At("lib/temp")), !kFolderLinksRemovable);
  if (kFolderLinksRemovable) {
    // Made again so that the converting run meets the same link the failing one did.
    ASSERT_EQ(symlink("../mine", At("lib/temp").c_str()), 0);
  }

  const RunResult run = Convert({"clip.mp4", "out.bin"});
  ExpectUsersFolderIntact();
  if (kFolderLinksRemovable) {
    ExpectConverted(run);
  } else {
    // The link cannot go, so ffmpeg never runs: its frames would land in the user's folder.
    EXPECT_EQ(run.out, kBanner + "Unable to convert clip.mp4\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(FfmpegRan());
  }
}

// Natively framepack cannot remove a mount point, so a run that cleared lib/temp would have to
// empty it in place; the test expects a refusal before ffmpeg and an untouched disk, and is
// skipped when no tmpfs can be mounted.
TEST_F(UserFilesTest, ScratchFolderMountedInPlaceIsNeverCleared) {
  SKIP_ON_WINDOWS_BUILD(kWineNoMountPoints);
  std::string reason;
  if (!MountSmallDisk(At("lib/temp"), 1, &reason)) GTEST_SKIP() << reason;
  // The name of ffmpeg's first frame: its content surviving shows the mounted folder was neither
  // emptied nor written into.
  WriteFile(At("lib/temp/frame00001.jpg"), "somebody's picture");
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  const RunResult run = Convert({"clip.mp4", "out.bin"});
  EXPECT_EQ(run.out, kBanner + "Unable to convert clip.mp4\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(At("lib/temp/frame00001.jpg")), "somebody's picture");
  EXPECT_FALSE(FfmpegRan());
}

TEST_F(UserFilesTest, OutputSpeltThroughALinkedScratchFolderGoesWhereItIsSpelt) {
  // ".." is taken by spelling, as Windows takes it: lib/temp/../out.pack is lib/out.pack, never
  // the parent of whatever lib/temp links to.
  mkdir(At("mine").c_str(), 0755);
  mkdir(At("mine/photos").c_str(), 0755);
  WriteFile(At("mine/out.pack"), "my own pack");
  // Followed through the link, lib/temp/.. would be mine/, so mine/out.pack would be written;
  // spelt, it is lib/out.pack.
  ASSERT_EQ(symlink("../mine/photos", At("lib/temp").c_str()), 0);
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  const RunResult run = Convert({"clip.mp4", "lib/temp/../out.pack"});
  EXPECT_EQ(ReadFile(At("mine/out.pack")), "my own pack");
  // Natively the link is removed and the pack lands at lib/out.pack; under wine the link stays,
  // ffmpeg never runs, and lib/out.pack is left as the run created it, empty.
  if (kFolderLinksRemovable) {
    EXPECT_EQ(run.out, kBanner + kSuccess);
    EXPECT_EQ(ReadFile(At("lib/out.pack")), PackOfImages({"one"}));
  } else {
    EXPECT_EQ(run.out, kBanner + "Unable to convert clip.mp4\n");
    EXPECT_EQ(ReadFile(At("lib/out.pack")), "");
  }
}

TEST_F(UserFilesTest, FolderLinkInsideTheScratchFolderIsNeverFollowed) {
  MakeUsersFolder();
  mkdir(At("made").c_str(), 0755);
  WriteFile(At("made/frame00001.jpg"), JpegImage("one"));
  ASSERT_EQ(symlink("../../mine", At("made/link").c_str()), 0);  // from lib/temp, once adopted
  FakeFfmpeg({"wait_for adopted"});
  // The link arrives in lib/temp as a link beside the frame; the pack holds only the JPEG, and
  // natively lib/temp is removed with the link in it, mine/ untouched.
  const RunResult run = ConvertAdopting("made", {"clip.mp4", "out.bin"});
  EXPECT_EQ(run.out, kBanner + kSuccess);
  EXPECT_EQ(ReadFile(At("out.bin")), PackOfImages({"one"}));
  ExpectUsersFolderIntact();
  EXPECT_EQ(Exists(At("lib/temp")), !kFolderLinksRemovable);
}

TEST_F(UserFilesTest, ReadOnlySecondNameOfAUsersFileIsNeverWrittenThrough) {
  SKIP_ON_WINDOWS_BUILD(kWineRootWritesReadOnlyFiles);
  // Left in the scratch folder from before, a read-only second name of the user's photo.
  WriteFile(At("photo.jpg"), "the user's photo");
  chmod(At("photo.jpg").c_str(), 0444);
  mkdir(At("lib/temp").c_str(), 0755);
  // A hard link, so lib/temp/frame00001.jpg and photo.jpg are one file with mode 0444; the fake's
  // frame must come out as a new file, with the photo keeping its bytes.
  ASSERT_EQ(link(At("photo.jpg").c_str(), At("lib/temp/frame00001.jpg").c_str()), 0);
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  const RunResult run = Convert({"clip.mp4", "out.bin"});
  EXPECT_EQ(ReadFile(At("photo.jpg")), "the user's photo");
  ExpectConverted(run);
}

TEST_F(UserFilesTest, NameWithBackslashesReachesNothingOutsideTheScratchFolder) {
  WriteFile(At("victim"), "the user's file");
  mkdir(At("made").c_str(), 0755);
  // A single Unix entry; read as a Windows path from lib/temp, its two ".." steps would climb to
  // the working folder and name victim.
  WriteFile(At("made/..\\..\\victim"), "ffmpeg's odd file");
  WriteFile(At("made/frame00001.jpg"), JpegImage("one"));
  FakeFfmpeg({"wait_for adopted"});
  const RunResult run = ConvertAdopting("made", {"clip.mp4", "out.bin"});
  // No frame name: it is left out of the pack, and deleted with the folder where it can be.
  EXPECT_EQ(run.out, kBanner + kSuccess);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(At("out.bin")), PackOfImages({"one"}));
  EXPECT_EQ(ReadFile(At("victim")), "the user's file");
  // Under wine the Windows build can neither open nor delete the odd name, so lib/temp stays with
  // it inside.
  EXPECT_EQ(Exists(At("lib/temp")), !kRemovesNamesWindowsCannotHold);
}

TEST_F(UserFilesTest, OutputThatIsFfmpegIsRefused) {
  FakeFfmpeg({});
  const std::string ffmpeg = ReadFile(At("lib/ffmpeg.exe"));
  // The system's ffmpeg, reached through a link as the README suggests.
  ASSERT_EQ(rename(At("lib/ffmpeg.exe").c_str(), At("system_ffmpeg").c_str()), 0);
  ASSERT_EQ(symlink("../system_ffmpeg", At("lib/ffmpeg.exe").c_str()), 0);
  // tool leads to lib/ffmpeg.exe, which leads to system_ffmpeg: two links deep to the one file.
  ASSERT_EQ(symlink("lib/ffmpeg.exe", At("tool").c_str()), 0);
  // Each output names system_ffmpeg: by a backslash, by dot segments, by the link's target, and
  // through the chain of links.
  for (const std::string output :
       {"lib/ffmpeg.exe", "lib\\ffmpeg.exe", "./lib/../lib/ffmpeg.exe", "system_ffmpeg", "tool"}) {
    const RunResult run = Convert({"clip.mp4", output});
    EXPECT_EQ(run.out, kBanner + "Output would overwrite ffmpeg: " + output + "\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(ReadFile(At("system_ffmpeg")) == ffmpeg) << output << " changed ffmpeg";
  }
  EXPECT_FALSE(FfmpegRan());
}

// Windows names ignore case and drop trailing dots, so each output below is clip.mp4 or
// lib\ffmpeg.exe spelt otherwise.
TEST_F(UserFilesTest, OtherWindowsSpellingsOfAFileAreRefused) {
  SKIP_ON_NATIVE_BUILD(kPosixNamesKeepCase);
  FakeFfmpeg({});
  const std::string ffmpeg = ReadFile(At("lib/ffmpeg.exe"));
  struct Case {
    std::string output, message;
  };
  const Case cases[] = {
      {"CLIP.MP4", "Output would overwrite the input: CLIP.MP4\n"},
      {"clip.mp4.", "Output would overwrite the input: clip.mp4.\n"},
      {"lib\\ffmpeg.exe.", "Output would overwrite ffmpeg: lib\\ffmpeg.exe.\n"},
      {"LIB\\FFMPEG.EXE", "Output would overwrite ffmpeg: LIB\\FFMPEG.EXE\n"},
  };
  for (const Case& c : cases) {
    const RunResult run = Convert({"clip.mp4", c.output});
    EXPECT_EQ(run.out, kBanner + c.message);
    EXPECT_EQ(run.status, 1);
  }
  EXPECT_EQ(ReadFile(At("clip.mp4")), "video bytes");
  EXPECT_TRUE(ReadFile(At("lib/ffmpeg.exe")) == ffmpeg);
  EXPECT_FALSE(FfmpegRan());
}

// Every option word is full of characters cmd.exe acts on (> & | % ^ ! <), and args.txt shows each
// word ffmpeg got in brackets, so a split, joined or expanded word shows as a different line.
TEST_F(UserFilesTest, OptionsReachFfmpegAsLiteralWords) {
  WriteFile(At("notes.txt"), "my notes");
  WriteFile(At("100%OS%.mp4"), "video");
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  struct Case {
    std::vector<std::string> args;
    std::string received;
  };
  // Options given on the command line take the place of the default -q:v 1, which shows up only
  // where no options are given, as in the last run here.
  const std::string frames = "[lib/temp/frame%05d.jpg]\n";
  const Case cases[] = {
      {{"clip.mp4", "out.bin", "-metadata", "title=Q>notes.txt"},
       "[-metadata]\n[title=Q>notes.txt]\n"},
      {{"clip.mp4", "out.bin", "-metadata", "title=x&echo", "INJECTED"},
       "[-metadata]\n[title=x&echo]\n[INJECTED]\n"},
      {{"clip.mp4", "out.bin", "-vf", "format=pix_fmts=yuvj420p|yuv420p"},
       "[-vf]\n[format=pix_fmts=yuvj420p|yuv420p]\n"},
      {{"clip.mp4", "out.bin", "-metadata", "title=%OS%^!<x>"}, "[-metadata]\n[title=%OS%^!<x>]\n"},
      // A quote is a character like any other: it never groups words or swallows the frames'.
      {{"clip.mp4", "out.bin", "-metadata", "title=\"a", "b\\\"", "c\\"},
       "[-metadata]\n[title=\"a]\n[b\\\"]\n[c\\]\n"},
  };
  for (const Case& c : cases) {
    const RunResult run = Convert(c.args);
    EXPECT_EQ(run.out, kBanner + kSuccess);
    EXPECT_EQ(ReadFile(At("args.txt")),
              "[lib\\ffmpeg.exe]\n[-i]\n[clip.mp4]\n" + c.received + frames);
  }
  // %OS% is an environment variable for cmd.exe; the input name must reach ffmpeg with it
  // unexpanded.
  const RunResult percent = Convert({"100%OS%.mp4", "out.bin"});
  EXPECT_EQ(percent.out, kBanner + kSuccess);
  EXPECT_EQ(ReadFile(At("args.txt")),
            "[lib\\ffmpeg.exe]\n[-i]\n[100%OS%.mp4]\n[-q:v]\n[1]\n" + frames);
  // A '>' acted on would have redirected into notes.txt and emptied it.
  EXPECT_EQ(ReadFile(At("notes.txt")), "my notes");
}

// The input stands for the rest of a list a calling script reads line by line; neither ffmpeg nor
// framepack may take any of it.
TEST_F(UserFilesTest, StandardInputIsNeverFfmpegs) {
  FakeFfmpeg({"stdin", "jpeg frame00001.jpg one"});
  RunOptions options;
  options.input = "q\nnext.mp4\nlast.mp4\n";
  const RunResult run = Convert({"clip.mp4", "out.bin"}, options);
  ExpectConverted(run);
  // stdin.txt, where the fake's stdin line leaves what it read, is empty: ffmpeg's standard input
  // held nothing.
  EXPECT_EQ(ReadFile(At("stdin.txt")), "");
  EXPECT_EQ(run.input_read, 0) << "the rest of a script's list was taken";
}

// ffmpeg reads an input named "-" as its standard input, so framepack passes the file as file:-.
TEST_F(UserFilesTest, InputThatFfmpegWouldReadAsSomethingElseIsNamedAsAFile) {
  WriteFile(At("-"), "video");
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  const RunResult run = Convert({"-", "out.bin"});
  EXPECT_EQ(run.out, kBanner + kSuccess);
  EXPECT_EQ(ReadFile(At("args.txt")),
            "[lib\\ffmpeg.exe]\n[-i]\n[file:-]\n[-q:v]\n[1]\n[lib/temp/frame%05d.jpg]\n");
}

TEST_F(UserFilesTest, InputNamedLikeAProtocolIsNamedAsAFile) {
  SKIP_ON_WINDOWS_BUILD(kWindowsNamesHoldNoColon);
  mkdir(At("concat:a|b").c_str(), 0755);
  WriteFile(At("concat:a|b/c.mp4"), "video");
  for (const std::string input : {"pipe:0", "ab:c.mp4", "concat:a|b/c.mp4"}) {
    // concat:a|b/c.mp4 was made with its folder above; the other two names are made here.
    if (!Exists(At(input))) WriteFile(At(input), "video");
    FakeFfmpeg({"jpeg frame00001.jpg one"});
    const RunResult run = Convert({input, "out.bin"});
    EXPECT_EQ(run.out, kBanner + kSuccess);
    EXPECT_EQ(ReadFile(At("args.txt")), "[lib\\ffmpeg.exe]\n[-i]\n[file:" + input +
                                            "]\n[-q:v]\n[1]\n[lib/temp/frame%05d.jpg]\n");
  }
  // One letter before a colon is a drive, and other names go unchanged.
  WriteFile(At("c:x.mp4"), "video");
  // The same rule, one letter before the colon, is what keeps c:x.mp4 without the file: prefix.
  const RunResult run = Convert({"c:x.mp4", "out.bin"});
  EXPECT_EQ(ReadFile(At("args.txt")),
            "[lib\\ffmpeg.exe]\n[-i]\n[c:x.mp4]\n[-q:v]\n[1]\n[lib/temp/frame%05d.jpg]\n");
}

TEST_F(UserFilesTest, LockThatCannotBeTakenIsOneRedLine) {
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  const std::string refused = kBanner + "Unable to lock the scratch folder: lib/temp.lock\n";
  // A folder, and a file with something in it: neither is a lock framepack left.
  mkdir(At("lib/temp.lock").c_str(), 0755);
  WriteFile(At("lib/temp.lock/inside.txt"), "kept");
  RunResult run = Convert({"clip.mp4", "out.bin"});
  EXPECT_EQ(run.out, refused);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(At("lib/temp.lock/inside.txt")), "kept");
  // Cleared so the next case finds the text file at lib/temp.lock instead.
  RemoveAll(At("lib/temp.lock"));

  WriteFile(At("lib/temp.lock"), "somebody's text");
  run = Convert({"clip.mp4", "out.bin"});
  EXPECT_EQ(run.out, refused);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(At("lib/temp.lock")), "somebody's text");
  // The lock is taken before the output is created, so a refused lock leaves no output either.
  EXPECT_FALSE(Exists(At("out.bin")));
  EXPECT_FALSE(FfmpegRan());

  // An empty one is what a killed run leaves: it is taken, and gone afterwards.
  WriteFile(At("lib/temp.lock"), "");
  ExpectConverted(Convert({"clip.mp4", "out.bin"}));
}

TEST_F(UserFilesTest, WorkingFolderThatCannotBeWrittenIsNamedWithTheReason) {
  // Read-only for root too: a file system mounted so.
  std::string reason;
  // 64 MiB leaves room for a copy of the fake ffmpeg before the disk is made read-only.
  if (!MountSmallDisk(At("work"), 64, &reason)) GTEST_SKIP() << reason;
  mkdir(At("work/lib").c_str(), 0755);
  WriteFile(At("work/lib/ffmpeg.exe"), ReadFile(FAKE_FFMPEG_EXE));
  chmod(At("work/lib/ffmpeg.exe").c_str(), 0755);
  WriteFile(At("work/clip.mp4"), "video bytes");
  // Remounted read-only after it is filled, so even root cannot create lib/temp.lock there.
  ASSERT_EQ(mount(nullptr, At("work").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << strerror(errno);
  // Run directly because the working folder is work/, not the test's own folder.
  const RunResult run = RunProgram(FRAMEPACK_EXE, {"clip.mp4", "out.bin"}, At("work"));
  ExpectLineWithReason(run.out, kBanner + "Unable to lock the scratch folder: lib/temp.lock: ",
                       "Read-only file system");
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(Exists(At("work/out.bin")));
  EXPECT_FALSE(Exists(At("work/args.txt")));
}

TEST_F(UserFilesTest, LockErrorOtherThanAHolderIsOneRedLine) {
  SKIP_ON_WINDOWS_BUILD(kPosixLockShim);
  if (UnderMemoryTool()) GTEST_SKIP() << "a memory tool must be the first library loaded";
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  RunOptions options;
  // The preloaded library makes the lock call fail with ENOLCK, whose words are "No locks
  // available".
  options.environment = {std::string("LD_PRELOAD=") + NO_LOCKS_SHIM};
  const RunResult run = Convert({"clip.mp4", "out.bin"}, options);
  EXPECT_EQ(run.out,
            kBanner + "Unable to lock the scratch folder: lib/temp.lock: No locks available\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(Exists(At("out.bin")));
  EXPECT_FALSE(FfmpegRan());
}

TEST_F(UserFilesTest, OutputThatIsTheLockIsRefused) {
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  // Refused before the lock is taken: lib/temp.lock is never even created.
  const RunResult run = Convert({"clip.mp4", "lib/temp.lock"});
  EXPECT_EQ(run.out, kBanner + "Output would overwrite the lock file: lib/temp.lock\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(Exists(At("lib/temp.lock")));
  EXPECT_FALSE(FfmpegRan());
}

// Windows opens no read-only file for writing, whoever asks; root natively, or an administrator,
// could, and would empty the file its owner protected.
TEST_F(UserFilesTest, ReadOnlyOutputIsRefusedAndKept) {
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  WriteFile(At("kept.pack"), "the user's pack");
  ASSERT_EQ(chmod(At("kept.pack").c_str(), 0444), 0);
  const RunResult run = Convert({"clip.mp4", "kept.pack"});
  // A read-only output gets the same line as one that cannot be made at all.
  EXPECT_EQ(run.out, kBanner + "Unable to create: kept.pack\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(At("kept.pack")), "the user's pack");
  EXPECT_FALSE(FfmpegRan());
  EXPECT_FALSE(Exists(At("lib/temp")));
  EXPECT_FALSE(Exists(At("lib/temp.lock")));
}

TEST_F(UserFilesTest, OutputThatIsAlsoStandardOutputOrErrorIsRefused) {
  FakeFfmpeg({"err ffmpeg's log\\n", "jpeg frame00001.jpg one"});
  const std::string refused = "Output is also standard output or error: same.pack\n";
  RunOptions to_output;
  // The shell opens same.pack for framepack's standard output, so its own lines land in the file
  // and are read back from there.
  to_output.stdout_to = "same.pack";
  RunResult run = Convert({"clip.mp4", "same.pack"}, to_output);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(OurLines(ReadFile(At("same.pack"))), kBanner + refused);
  RunOptions to_error;
  to_error.stderr_to = "same.pack";
  // Now standard error goes to same.pack; its staying empty shows neither framepack nor the fake's
  // err line wrote into it.
  run = Convert({"clip.mp4", "same.pack"}, to_error);
  EXPECT_EQ(run.out, kBanner + refused);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(At("same.pack")), "");
  EXPECT_FALSE(FfmpegRan());
}

TEST_F(UserFilesTest, OutputThatIsTheStandardOutputPipeIsRefused) {
  SKIP_ON_WINDOWS_BUILD(kNoDevStdout);
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  // /dev/stdout names the pipe standard output already is.
  const RunResult run = Convert({"clip.mp4", "/dev/stdout"});
  EXPECT_EQ(run.out, kBanner + "Output is also standard output or error: /dev/stdout\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(FfmpegRan());
}

TEST_F(UserFilesTest, OutputRefusedOnceCreatedIsRemovedAgain) {
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  // L leads to lib, so the output L/temp is the scratch folder under another name.
  ASSERT_EQ(symlink("lib", At("L").c_str()), 0);
  const RunResult run = Convert({"clip.mp4", "L/temp"});
  EXPECT_EQ(run.out, kBanner + "L/temp lies inside the scratch folder lib/temp.\n");
  EXPECT_EQ(run.status, 1);
  // The output was created and then found to be lib/temp, so it is removed; the next conversion
  // finding nothing in its way shows that.
  EXPECT_FALSE(Exists(At("lib/temp")));
  EXPECT_FALSE(FfmpegRan());
  ExpectConverted(Convert({"clip.mp4", "out.bin"}));
}

// A file with content that does not begin as a frame pack is the user's (a video, by a slip of
// the arguments): it is refused before anything is emptied or ffmpeg runs. Whatever begins as a
// pack, or holds nothing, is written as before.
TEST_F(UserFilesTest, OutputThatIsNoFramePackIsRefusedAndKept) {
  FakeFfmpeg({"jpeg frame00001.jpg one"});
  const std::string pack = PackOfImages({"old", "pack"});
  // The refused cases trace the rule: "abc" is shorter than a count; one frame counted with only
  // four bytes after it cannot hold a record header; a first record at offset 5 misses offset 4,
  // where records begin; the accepted cases show a count alone, a count of 0 and a pack cut short
  // all pass, so only the start is looked at.
  const struct {
    const char* what;
    std::string bytes;
    // Whether the run must refuse the file and leave it as it was.
    bool refused;
  } cases[] = {
      {"a video",
       std::string("\0\0\0\x18"
                   "ftypisom\0\0\2\0",
                   16) +
           "isomiso2avc1mp41",
       true},
      {"a text", "my notes", true},
      {"three bytes", "abc", true},
      {"a count and half a record header", U32(1) + U32(10), true},
      {"a first record at offset 5", U32(1) + Record(5, "xyz"), true},
      {"nothing", "", false},
      {"a count alone", U32(7), false},
      {"a sound pack", pack, false},
      {"a pack cut short", pack.substr(0, pack.size() - 9), false},
      {"a killed run's: count 0, then records", U32(0) + pack.substr(4), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removed so FfmpegRan tells of this case's run alone.
    unlink(At("args.txt").c_str());
    // Written anew each time, since an accepted case leaves the converted pack in out.bin.
    WriteFile(At("out.bin"), c.bytes);
    const RunResult run = Convert({"clip.mp4", "out.bin"});
    if (c.refused) {
      EXPECT_EQ(run.out,
                kBanner + "Output would overwrite a file that is no frame pack: out.bin\n");
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(ReadFile(At("out.bin")), c.bytes);
      EXPECT_FALSE(FfmpegRan());
      EXPECT_FALSE(Exists(At("lib/temp")));
      EXPECT_FALSE(Exists(At("lib/temp.lock")));
    } else {
      ExpectConverted(run);
    }
  }
}

}  // namespace
