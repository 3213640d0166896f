/*
 * Tests the pack writers and ReadPack on packs built byte by byte in temporary files. U32 and
 * Record spell out counts and record headers on their own, without FrameCount or RecordHeader, so
 * neither side is checked against itself. Check writes the bytes to a tmpfile and returns
 * ReadPack's verdict. One test accepts sound packs, including zero padding after an image read
 * across several pieces, and another matches each kind of broken pack to its exact message.
 */
#include "frame_pack/frame_pack.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/jpeg_image.h"

namespace {

std::string U32(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

std::string Record(uint32_t offset, const std::string& body) {
  // A record is its body's size, its own offset, then the body: Record(4, "ab") gives 02 00 00 00
  // 04 00 00 00 then a and b.
  return U32(static_cast<uint32_t>(body.size())) + U32(offset) + body;
}

// Returns what ReadPack says of bytes, with the records it found.
std::string Check(const std::string& bytes, bool check_jpeg, std::vector<PackRecord>* records) {
  // ReadPack seeks to the end itself, so the file is not rewound after writing.
  FILE* pack = tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), pack);
  const std::string fault = ReadPack(pack, check_jpeg, records);
  fclose(pack);
  return fault;
}

const std::string kJpeg = JpegImage("jpeg");

}  // namespace

TEST(WriteFrameCount, WritesLittleEndianHeaders) {
  FILE* pack = tmpfile();
  ASSERT_TRUE(WriteFrameCount(pack, 0x01020304u));
  std::string bytes(4, '\0');
  rewind(pack);
  ASSERT_EQ(fread(&bytes[0], 1, bytes.size(), pack), bytes.size());
  fclose(pack);
  // The count's four bytes, then a header for a 10-byte frame at offset 0xA0B0C0D0, each field
  // least significant byte first.
  EXPECT_EQ(bytes + RecordHeader(10, 0xA0B0C0D0u),
            std::string("\x04\x03\x02\x01\x0A\x00\x00\x00\xD0\xC0\xB0\xA0", 12));
}

TEST(ReadPack, AcceptsSoundPacks) {
  std::vector<PackRecord> records;
  EXPECT_EQ(Check(U32(0), true, &records), "");
  EXPECT_TRUE(records.empty());
  const std::string second = JpegImage("second", 300);
  // The second record starts after the 4-byte count, the first record's 8-byte header and its
  // frame.
  const uint32_t at = static_cast<uint32_t>(4 + 8 + kJpeg.size());
  EXPECT_EQ(Check(U32(2) + Record(4, kJpeg) + Record(at, second), true, &records), "");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].offset, at);
  EXPECT_EQ(records[1].size, 300u);
  EXPECT_EQ(records[1].picture.width, 16);
  // An empty frame passes when JPEGs go unchecked; with the check it is reported as empty, below.
  EXPECT_EQ(Check(U32(1) + Record(4, ""), false, &records), "");
  // Zero bytes after the end marker are padding, however many, across the pieces it is read in.
  for (const size_t padding : {1, 65535, 65536, 140000}) {
    // Sizes around and past ScanFrame's 64 KiB piece, so the zeros are read across more than one
    // piece.
    EXPECT_EQ(Check(U32(1) + Record(4, kJpeg + std::string(padding, '\0')), true, &records), "");
  }
}

TEST(ReadPack, NamesWhatIsWrong) {
  struct Case {
    std::string bytes;
    bool check_jpeg;
    std::string fault;
  };
  const std::string size = std::to_string(kJpeg.size());
  // Each case breaks one rule. substr(0, 12) keeps the header and 4 frame bytes. A JPEG without
  // its last byte followed by 70000 zeros never ends, since FF 00 reads as data. FF D8 FF D9 ends
  // with no frame header or scan. 5000 zeros do not begin with FF D8.
  const Case cases[] = {
      {"", false, "shorter than a frame count"},
      {U32(2) + Record(4, kJpeg), false, "count says 2 frames, the file holds 1"},
      {U32(2) + Record(4, kJpeg) + "1234", false,
       "frame 2 has a record header cut short by the end of the file"},
      {U32(1) + Record(8, kJpeg), false, "frame 1 carries offset 8 but stands at 4"},
      {U32(1) + Record(4, kJpeg).substr(0, 12), false,
       "frame 1 of " + size + " bytes runs past the end of the file"},
      {U32(1) + Record(4, kJpeg) + "!", false, "1 bytes follow the last frame"},
      {U32(0) + Record(4, kJpeg), false,
       std::to_string(8 + kJpeg.size()) + " bytes follow the last frame"},
      {U32(1) + Record(4, "not a jpeg"), true, "frame 1 is not a JPEG image"},
      {U32(1) + Record(4, ""), true, "frame 1 is empty"},
      {U32(1) + Record(4, kJpeg + "z"), true, "frame 1 has bytes after the end of its image"},
      {U32(1) + Record(4, kJpeg + kJpeg), true, "frame 1 holds more than one image"},
      {U32(1) + Record(4, kJpeg.substr(0, kJpeg.size() - 1) + std::string(70000, '\0')), true,
       "frame 1 is cut short"},
      {U32(1) + Record(4, "\xFF\xD8\xFF\xD9"), true, "frame 1 is a broken JPEG image"},
      {U32(1) + Record(4, std::string(5000, '\0')), true, "frame 1 is not a JPEG image"},
  };
  for (const Case& c : cases) {
    std::vector<PackRecord> records;
    EXPECT_EQ(Check(c.bytes, c.check_jpeg, &records), c.fault);
  }
}
