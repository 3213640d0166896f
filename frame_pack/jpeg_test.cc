/*
 * Tests CheckJpeg's verdict on hand-built byte strings, on every cut-short prefix and on pieces
 * fed through StartJpegScan, ScanJpeg and FinishJpegScan, which must match the whole-buffer
 * verdict; it also tests the picture CheckJpeg fills and the names JpegSampling gives. Bytes,
 * Baseline, Progressive and Check only build inputs and adapt them to CheckJpeg's pointer-and-size
 * form, so each test reads as a table of bytes and expected faults.
 */
#include "frame_pack/jpeg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/jpeg_image.h"

namespace {

using namespace std::string_literals;

// Builds a byte string from numbers such as {0xFF, 0xFF}, one char per value, so bytes above 0x7F
// can be written as plain numbers.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) bytes += static_cast<char>(value);
  return bytes;
}

const std::string kSoi = kJpegStart;
const std::string kEoi = kJpegEnd;
// A 0xDB segment of 65 bytes of 0x01; it goes between SOI and the frame header in the hand-built
// images, as the built baseline image would carry tables.
const std::string kTables = JpegSegment(0xDB, std::string(65, '\x01'));

// Returns a baseline 4:2:0 image of 320 by 240 with the segments extra after its SOI.
std::string Baseline(const std::string& extra = "") {
  return JpegImageOf(320, 240, {0x22, 0x11, 0x11}, false, extra);
}

// Returns a progressive 4:4:4 image of 64 by 48.
std::string Progressive() { return JpegImageOf(64, 48, {0x11, 0x11, 0x11}, true); }

// The picture defaults to null, so cases that only want the fault pass none.
JpegFault Check(const std::string& bytes, JpegPicture* picture = nullptr) {
  return CheckJpeg(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), picture);
}

// Each case names itself, so a mismatch prints which byte string failed.
TEST(CheckJpeg, TellsOneWholeImageFromEverythingElse) {
  const std::string png = "\x89PNG\r\n\x1a\n" + std::string(20, 'p');
  const std::string gray =
      kSoi + kTables + JpegFrameHeader(0xC0, 8, 8, {0x11}) + kJpegScanHeader + kJpegScanData + kEoi;
  const std::string scan_first = kSoi + kTables + kJpegScanHeader + kJpegScanData + kEoi;
  const std::string no_scan = kSoi + kTables + JpegFrameHeader(0xC0, 8, 8, {0x11}) + kEoi;
  // Drops the final two bytes, the EOI as in the "no EOI" case, and puts a 0x01 byte before a new
  // EOI, so more entropy data precedes the end and must still count as one whole image.
  const std::string end_in_scan = Baseline().substr(0, Baseline().size() - 2) + "\x01" + kEoi;
  const struct {
    const char* name;
    std::string bytes;
    JpegFault fault;
  } cases[] = {
      {"baseline", Baseline(), JpegFault::kNone},
      {"progressive", Progressive(), JpegFault::kNone},
      {"grey", gray, JpegFault::kNone},
      {"EXIF thumbnail inside APP1", Baseline(kJpegExif), JpegFault::kNone},
      {"FF D9 inside a comment", Baseline(kJpegTrickyComment), JpegFault::kNone},
      {"fill bytes before a marker", Baseline(Bytes({0xFF, 0xFF})), JpegFault::kNone},
      {"zero padding after the end", Baseline() + std::string(100, '\0'), JpegFault::kNone},
      {"more entropy data before the end", end_in_scan, JpegFault::kNone},
      {"empty", "", JpegFault::kEmpty},
      {"PNG", png, JpegFault::kNotJpeg},
      {"text", "one", JpegFault::kNotJpeg},
      {"FF D8 alone", kSoi, JpegFault::kCutShort},
      {"no EOI", Baseline().substr(0, Baseline().size() - 2), JpegFault::kCutShort},
      {"cut inside a marker segment", Baseline(kJpegExif).substr(0, 10), JpegFault::kCutShort},
      {"cut after EOI's FF", Baseline().substr(0, Baseline().size() - 1), JpegFault::kCutShort},
      {"two images", Baseline() + Baseline(), JpegFault::kSeveralImages},
      {"two images, zeros between", Baseline() + "\0\0"s + Baseline(), JpegFault::kSeveralImages},
      {"a byte after the end", Baseline() + "x", JpegFault::kBytesAfterEnd},
      {"an FF after the end", Baseline() + Bytes({0xFF}), JpegFault::kBytesAfterEnd},
      {"zeros, then a byte", Baseline() + "\0\0x"s, JpegFault::kBytesAfterEnd},
      {"SOI and EOI alone", kSoi + kEoi, JpegFault::kMalformed},
      {"no frame header", scan_first, JpegFault::kMalformed},
      {"no scan", no_scan, JpegFault::kMalformed},
      {"a byte between segments", kSoi + "x" + Baseline().substr(2), JpegFault::kMalformed},
      {"a second SOI inside", kSoi + Baseline(), JpegFault::kMalformed},
      {"segment length 1", kSoi + Bytes({0xFF, 0xE0, 0, 1}) + Baseline().substr(2),
       JpegFault::kMalformed},
      {"frame header of 5 components",
       kSoi + JpegFrameHeader(0xC0, 8, 8, {0x11, 0x11, 0x11, 0x11, 0x11}) + kJpegScanHeader + kEoi,
       JpegFault::kMalformed},
      {"frame header one byte short",
       kSoi + JpegSegment(0xC0, JpegFrameHeader(0xC0, 8, 8, {0x11}).substr(4, 8)) +
           kJpegScanHeader + kEoi,
       JpegFault::kMalformed},
  };
  // Checks every case, even after a failure, so one run shows all the wrong verdicts.
  for (const auto& c : cases) {
    EXPECT_EQ(Check(c.bytes), c.fault) << c.name;
  }
}

// Every prefix from 1 byte up to one short of the whole must be kCutShort, never kMalformed or
// kNotJpeg. Size 0 is left out because the empty string is kEmpty. The EXIF and comment segments
// put cuts inside marker segments as well.
TEST(CheckJpeg, EveryImageCutShortIsCutShort) {
  for (const std::string& image : {Baseline(kJpegExif + kJpegTrickyComment), Progressive()}) {
    for (size_t size = 1; size < image.size(); ++size) {
      EXPECT_EQ(Check(image.substr(0, size)), JpegFault::kCutShort) << size << " bytes";
    }
  }
}

// One picture serves both checks, so the second check must overwrite every field read after it.
TEST(CheckJpeg, GivesThePictureOfTheFrameHeader) {
  JpegPicture picture = {};
  ASSERT_EQ(Check(Baseline(kJpegExif), &picture), JpegFault::kNone);
  EXPECT_EQ(picture.width, 320);
  EXPECT_EQ(picture.height, 240);
  EXPECT_FALSE(picture.progressive);
  EXPECT_EQ(JpegSampling(picture), "4:2:0");
  ASSERT_EQ(Check(Progressive(), &picture), JpegFault::kNone);
  EXPECT_EQ(picture.width, 64);
  EXPECT_EQ(picture.height, 48);
  EXPECT_TRUE(picture.progressive);
  EXPECT_EQ(JpegSampling(picture), "4:4:4");
}

// Pieces of 1 to 7 bytes put boundaries inside markers and lengths. The last piece is shortened by
// std::min: a 10-byte image in pieces of 4 is fed as 4, 4 and 2. Faulty images are included, so
// the faults too must come out the same.
TEST(CheckJpeg, ReadInPiecesGivesWhatReadWholeGives) {
  const std::string images[] = {Baseline(kJpegExif + kJpegTrickyComment), Progressive(),
                                Baseline() + Baseline(), Baseline() + std::string(9, '\0'),
                                Baseline().substr(0, 40)};
  for (const std::string& image : images) {
    const JpegFault whole = Check(image);
    for (size_t piece = 1; piece <= 7; ++piece) {
      JpegScan scan;
      StartJpegScan(&scan);
      for (size_t at = 0; at < image.size(); at += piece) {
        ScanJpeg(&scan, reinterpret_cast<const unsigned char*>(image.data()) + at,
                 std::min(piece, image.size() - at));
      }
      EXPECT_EQ(FinishJpegScan(&scan, nullptr), whole) << "pieces of " << piece;
    }
  }
}

// Each factor byte is listed as high nibble x low nibble, so 0x41 reads "4x1". In the cases, equal
// factors in all three components give 4:4:4. A first component with twice the others' factors
// both ways gives 4:2:0, and twice only in its first nibble gives 4:2:2. One component gives grey,
// and any other layout is listed in full.
TEST(JpegSampling, NamesTheUsualSamplingsAndListsTheRest) {
  const struct {
    std::vector<int> factors;
    const char* sampling;
  } cases[] = {
      {{0x22, 0x11, 0x11}, "4:2:0"},
      {{0x21, 0x11, 0x11}, "4:2:2"},
      {{0x22, 0x12, 0x12}, "4:2:2"},
      {{0x44, 0x22, 0x22}, "4:2:0"},
      {{0x12, 0x12, 0x12}, "4:4:4"},
      {{0x11, 0x11, 0x11}, "4:4:4"},
      {{0x22, 0x22, 0x22}, "4:4:4"},
      {{0x11}, "grey"},
      {{0x12, 0x11, 0x11}, "1x2,1x1,1x1"},
      {{0x41, 0x11, 0x11}, "4x1,1x1,1x1"},
      {{0x22, 0x21, 0x21}, "2x2,2x1,2x1"},
      {{0x22, 0x11, 0x12}, "2x2,1x1,1x2"},
      {{0x11, 0x11, 0x11, 0x11}, "1x1,1x1,1x1,1x1"},
  };
  for (const auto& c : cases) {
    JpegPicture picture = {};
    // A 16 by 16 baseline image with no tables segment; only the frame header's factors vary.
    const std::string image =
        kSoi + JpegFrameHeader(0xC0, 16, 16, c.factors) + kJpegScanHeader + kJpegScanData + kEoi;
    ASSERT_EQ(Check(image, &picture), JpegFault::kNone) << c.sampling;
    EXPECT_EQ(JpegSampling(picture), c.sampling);
  }
}

}  // namespace
