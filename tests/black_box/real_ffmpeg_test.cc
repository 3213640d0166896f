// Conversions with the real ffmpeg, checked against what ffmpeg itself writes as one stream.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "frame_pack/frame_pack.h"
#include "tests/black_box/test_util.h"

namespace {

// The fixture links the real ffmpeg in at lib/ffmpeg.exe, where other tests put the fake one, and
// makes a one-second clip at 10 frames a second, so every conversion of clip.mp4 below yields 10
// frames unless an option changes the rate.
class RealFfmpegTest : public WorkFolderTest {
 protected:
  void SetUp() override {
    WorkFolderTest::SetUp();
    ASSERT_EQ(symlink(REAL_FFMPEG_EXE, At("lib/ffmpeg.exe").c_str()), 0);
    // Generated by ffmpeg itself from its test source and encoded as H.264 in 4:2:0. The inspector
    // test expects that sampling back when no -pix_fmt is given.
    const RunResult made =
        Ffmpeg({"-v", "error", "-f", "lavfi", "-i", "testsrc=duration=1:size=64x48:rate=10", "-c:v",
                "libx264", "-pix_fmt", "yuv420p", "clip.mp4"});
    ASSERT_EQ(made.status, 0) << "ffmpeg could not make the sample clip";
  }
  static RunOptions Quiet() {
    RunOptions options;
    options.quiet = true;
    return options;
  }
  // Returns the frame bodies of the pack at path, one after another, after checking the pack.
  std::string Bodies(const std::string& path, size_t* frames) const {
    std::vector<PackRecord> records;
    EXPECT_EQ(CheckPack(path, true, &records), "");
    const std::string bytes = ReadFile(path);
    std::string bodies;
    for (const PackRecord& record : records) bodies += bytes.substr(record.offset + 8, record.size);
    *frames = records.size();
    return bodies;
  }
};

// Returns width x height from the first start-of-frame marker of a JPEG image.
std::string Dimensions(const std::string& jpeg) {
  // Looks for a baseline start-of-frame marker, FF C0. After it come a two-byte length (i+2, i+3),
  // one precision byte (i+4), then big-endian height (i+5, i+6) and width (i+7, i+8). The loop
  // bound keeps i+8 inside the string. For 32x24, the bytes at i+7 and i+8 are 0x00 0x20. Without
  // such a marker the result is "none".
  for (size_t i = 0; i + 9 < jpeg.size(); ++i) {
    if (static_cast<unsigned char>(jpeg[i]) == 0xFF &&
        static_cast<unsigned char>(jpeg[i + 1]) == 0xC0) {
      auto at = [&](size_t k) { return static_cast<unsigned char>(jpeg[k]); };
      return std::to_string(at(i + 7) << 8 | at(i + 8)) + "x" +
             std::to_string(at(i + 5) << 8 | at(i + 6));
    }
  }
  return "none";
}

// With no options of the user's, the pack must match, byte for byte, a stream that ffmpeg writes
// at -q:v 1 from the same clip.
TEST_F(RealFfmpegTest, PackHoldsExactlyTheFramesFfmpegWrites) {
  const RunResult run = Convert({"clip.mp4", "out.bin"}, Quiet());
  EXPECT_EQ(run.out, kBanner + kSuccess);
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(Exists(At("lib/temp")));
  size_t frames = 0;
  const std::string bodies = Bodies(At("out.bin"), &frames);
  EXPECT_EQ(frames, 10u);
  const RunResult stream = Ffmpeg(
      {"-v", "error", "-i", "clip.mp4", "-q:v", "1", "-f", "image2pipe", "-c:v", "mjpeg", "-"});
  ASSERT_EQ(stream.status, 0);
  EXPECT_TRUE(bodies == stream.out) << "pack bodies differ from ffmpeg's own stream";
}

TEST_F(RealFfmpegTest, UserOptionsReachFfmpeg) {
  // scale=32:-1 keeps the 64x48 aspect ratio, so the width halves to 32 and the height becomes 24.
  const RunResult run = Convert({"clip.mp4", "out.bin", "-vf", "scale=32:-1"}, Quiet());
  EXPECT_EQ(run.status, 0);
  size_t frames = 0;
  const std::string bodies = Bodies(At("out.bin"), &frames);
  EXPECT_EQ(frames, 10u);
  EXPECT_EQ(Dimensions(bodies), "32x24");
}

TEST_F(RealFfmpegTest, ScriptsInputOddNamesAndShellCharactersReachNoOneElse) {
  // A file named "-", a "q" waiting on standard input (ffmpeg's key to stop), a bar in a filter.
  WriteFile(At("-"), ReadFile(At("clip.mp4")));
  RunOptions options = Quiet();
  // Standard input holds a "q" and another name. input_read of 0 shows that the run consumed none
  // of it, so nothing reached ffmpeg's keyboard control.
  options.input = "q\nnext.mp4\n";
  const std::string filter = "format=pix_fmts=yuvj420p|yuv420p";
  // The bar in the filter must arrive as part of the argument. Were it read as a pipe, the filter
  // would change and the bodies would not match the reference stream.
  const RunResult run = Convert({"-", "out.bin", "-vf", filter}, options);
  EXPECT_EQ(run.out, kBanner + kSuccess);
  EXPECT_EQ(run.input_read, 0);
  size_t frames = 0;
  const std::string bodies = Bodies(At("out.bin"), &frames);
  EXPECT_EQ(frames, 10u);
  const RunResult stream = Ffmpeg(
      {"-v", "error", "-i", "clip.mp4", "-vf", filter, "-f", "image2pipe", "-c:v", "mjpeg", "-"});
  ASSERT_EQ(stream.status, 0);
  EXPECT_TRUE(bodies == stream.out) << "pack bodies differ from ffmpeg's own stream";
}

TEST_F(RealFfmpegTest, NamesInAnyScriptConvert) {
  // Non-ASCII names in two scripts, for both the input and the output. The reference stream is
  // made from clip.mp4, which holds the same bytes.
  const std::string input = "vidéo-日本.mp4";
  const std::string output = "パック-é.bin";
  WriteFile(At(input), ReadFile(At("clip.mp4")));
  const RunResult run = Convert({input, output}, Quiet());
  EXPECT_EQ(run.out, kBanner + kSuccess);
  EXPECT_EQ(run.status, 0);
  size_t frames = 0;
  const std::string bodies = Bodies(At(output), &frames);
  EXPECT_EQ(frames, 10u);
  const RunResult stream = Ffmpeg(
      {"-v", "error", "-i", "clip.mp4", "-q:v", "1", "-f", "image2pipe", "-c:v", "mjpeg", "-"});
  ASSERT_EQ(stream.status, 0);
  EXPECT_TRUE(bodies == stream.out) << "pack bodies differ from ffmpeg's own stream";
}

TEST_F(RealFfmpegTest, InputOrOptionsFfmpegRejectsFailTheConversion) {
  WriteFile(At("text.mp4"), "this is no video\n");
  WriteFile(At("empty.mp4"), "");
  ASSERT_EQ(mkdir(At("folder.mp4").c_str(), 0755), 0);
  // Cases: unreadable or empty input, a folder named like a video, an unknown option, an unknown
  // filter, and -q:v with no value. args.back() labels each failure.
  const std::vector<std::string> cases[] = {
      {"text.mp4", "out.bin"},
      {"empty.mp4", "out.bin"},
      {"folder.mp4", "out.bin"},
      {"clip.mp4", "out.bin", "-no-such-option"},
      {"clip.mp4", "out.bin", "-vf", "no_such_filter"},
      {"clip.mp4", "out.bin", "-q:v"},
  };
  for (const std::vector<std::string>& args : cases) {
    // A valid old pack goes in first, so the empty output shows that a failed conversion empties
    // it rather than leaving it untouched.
    WriteFile(At("out.bin"), OldPack());
    const RunResult run = Convert(args, Quiet());
    EXPECT_EQ(run.out, kBanner + "\n\nUnable to convert " + args[0] + "\n") << args.back();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(At("out.bin")), "");
    EXPECT_FALSE(Exists(At("lib/temp")));
    EXPECT_TRUE(Exists(At(args[0])));
  }
}

// Options that make ffmpeg exit 0 with something other than one JPEG image per frame: each ends
// as a failure that says why, the old pack emptied; one that names frames by the clock is refused
// before anything is touched.
TEST_F(RealFfmpegTest, OptionsThatMakeNoJpegFramesFailWithTheReason) {
  // refused cases fail before the blank lines that come with starting a conversion. So their
  // message lacks the "\n\n" prefix and the old pack stays whole.
  const struct {
    std::vector<std::string> options;
    std::string reason;
    bool refused;  // before the output is emptied and ffmpeg runs
  } cases[] = {
      {{"-ss", "60"}, "ffmpeg wrote no frames", false},
      {{"-frames:v", "0"}, "ffmpeg wrote no frames", false},
      {{"-vf", "select=eq(n\\,99)"}, "ffmpeg wrote no frames", false},
      {{"-c:v", "png"}, "frame 1 is not a JPEG image", false},
      {{"-f", "segment", "-segment_time", "0.5", "-segment_format", "mjpeg"},
       "frame 0 holds more than one image",
       false},
      {{"-update", "1"},
       "ffmpeg wrote frame%05d.jpg, a name outside the frame numbering (an option such as "
       "-update or -f)",
       false},
      {{"-f", "mjpeg"},
       "ffmpeg wrote frame%05d.jpg, a name outside the frame numbering (an option such as "
       "-update or -f)",
       false},
      {{"-strftime", "1"}, "-strftime names the frames by the clock, not by number", true},
  };
  for (const auto& c : cases) {
    // options[1] is the value or second word of each case, and every case has at least two, so it
    // tells them apart in a failure.
    SCOPED_TRACE(c.options[1]);
    WriteFile(At("out.bin"), OldPack());
    std::vector<std::string> args = {"clip.mp4", "out.bin"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = Convert(args, Quiet());
    EXPECT_EQ(run.out, kBanner + (c.refused ? "" : "\n\n") +
                           "Unable to convert clip.mp4: " + c.reason + "\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(At("out.bin")), c.refused ? OldPack() : "");
    EXPECT_FALSE(Exists(At("lib/temp")));
  }
  // -strftime 0 names them by number, as without it.
  const RunResult plain = Convert({"clip.mp4", "out.bin", "-strftime", "0"}, Quiet());
  EXPECT_EQ(plain.out, kBanner + kSuccess);
}

// The slip of swapped arguments: the video is the output, and is no frame pack.
TEST_F(RealFfmpegTest, SwappedArgumentsKeepTheVideo) {
  // A real pack is made first, so the swapped run faces an actual pack as input and an actual
  // video as output.
  ASSERT_EQ(Convert({"clip.mp4", "clip.pack"}, Quiet()).status, 0);
  const std::string video = ReadFile(At("clip.mp4"));
  const std::string pack = ReadFile(At("clip.pack"));
  const RunResult run = Convert({"clip.pack", "clip.mp4"}, Quiet());
  EXPECT_EQ(run.out, kBanner + "Output would overwrite a file that is no frame pack: clip.mp4\n");
  EXPECT_EQ(run.status, 1);
  // The comparisons go through EXPECT_TRUE rather than EXPECT_EQ, so a failure does not print the
  // whole binary contents.
  EXPECT_TRUE(ReadFile(At("clip.mp4")) == video);
  EXPECT_TRUE(ReadFile(At("clip.pack")) == pack);
  EXPECT_FALSE(Exists(At("lib/temp")));
}

TEST_F(RealFfmpegTest, InspectorListsChecksAndExtractsAPack) {
  ASSERT_EQ(Convert({"clip.mp4", "out.bin"}, Quiet()).status, 0);
  // The extracted files, named frame00001.jpg through frame00010.jpg, must join to the same bytes
  // as the bodies Bodies reads from the pack.
  const RunResult listed = Inspect({"out.bin", "--extract", "frames"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out.substr(0, 10), "frames: 10");
  EXPECT_NE(listed.out.find("\nframe 1: offset 4, size "), std::string::npos);
  size_t frames = 0;
  const std::string bodies = Bodies(At("out.bin"), &frames);
  std::string files;
  for (int i = 1; i <= 10; ++i) {
    char name[32];
    snprintf(name, sizeof name, "frames/frame%05d.jpg", i);
    files += ReadFile(At(name));
  }
  EXPECT_TRUE(files == bodies) << "extracted frames differ from the pack's";

  std::string broken = ReadFile(At("out.bin"));
  // Flipping the lowest bit moves the first record's offset by one. The inspector must then print
  // nothing and exit 1, rather than list or extract a damaged pack.
  broken[8] ^= 1;  // the first record's offset
  WriteFile(At("broken.bin"), broken);
  const RunResult refused = Inspect({"broken.bin"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
}

// What ffmpeg makes of the frames for a small screen, as framepack-inspect tells it: a clip's own
// sampling unless -pix_fmt says otherwise, and the rate and size the options give.
TEST_F(RealFfmpegTest, InspectorTellsThePictureFfmpegMade) {
  struct Case {
    std::vector<std::string> options;
    std::string head;  // the listing's first two lines
  };
  // fps=5 halves the clip's 10 frames to 5, and scale=32:32 ignores the aspect ratio.
  const Case cases[] = {
      {{}, "frames: 10\npicture: 64x48, baseline, 4:2:0\n"},
      {{"-pix_fmt", "yuvj444p"}, "frames: 10\npicture: 64x48, baseline, 4:4:4\n"},
      {{"-pix_fmt", "yuvj422p"}, "frames: 10\npicture: 64x48, baseline, 4:2:2\n"},
      {{"-vf", "fps=5,scale=32:32", "-pix_fmt", "yuvj420p", "-q:v", "5"},
       "frames: 5\npicture: 32x32, baseline, 4:2:0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    std::vector<std::string> args = {"clip.mp4", "out.bin"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(Convert(args, Quiet()).status, 0);
    const RunResult listed = Inspect({"out.bin"});
    EXPECT_EQ(listed.out.substr(0, c.head.size()), c.head);
    EXPECT_EQ(listed.status, 0);
  }
}

}  // namespace
