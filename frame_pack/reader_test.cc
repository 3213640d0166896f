/*
 * Tests the framepack reader on packs built with FrameCount and RecordHeader in memory. Memory is
 * the reader's source, and it records the size of every read the reader asks for. ReadAll drives
 * framepack_open and framepack_next as the header's usage shows. The tests check the round trip
 * and the reads made, the code and frames given for each broken form, and the refusals made before
 * any read. They also check that every code has its own text.
 */
#include "framepack/reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame_pack/frame_pack.h"

namespace {

// A pack held in memory, and every read the reader made of it.
struct Memory {
  std::string bytes;
  // The size asked for in each read, in order, even for reads that fail.
  std::vector<size_t> reads;
  bool failing = false;  // whether reads fail
};

// Gives fewer bytes than asked at the end of the bytes, and none past it or while failing; the
// reader counts any short read as failed.
size_t ReadMemory(void* source, uint64_t position, void* buffer, size_t size) {
  Memory* memory = static_cast<Memory*>(source);
  memory->reads.push_back(size);
  if (memory->failing || position > memory->bytes.size()) return 0;
  const size_t available = memory->bytes.size() - static_cast<size_t>(position);
  const size_t given = size < available ? size : available;
  std::memcpy(buffer, memory->bytes.data() + position, given);
  return given;
}

// Returns a pack of these frames as framepack's writer makes one.
std::string Written(const std::vector<std::string>& frames) {
  std::string pack = FrameCount(static_cast<uint32_t>(frames.size()));
  for (const std::string& frame : frames) {
    // Each record carries the pack's length so far as its offset, so the first record sits at 4.
    // For {"ab", "c"} its frame starts at 12 and the second header at 14.
    pack += RecordHeader(static_cast<uint32_t>(frame.size()), static_cast<uint32_t>(pack.size()));
    pack += frame;
  }
  return pack;
}

// Returns the frames the reader gives of memory, and in result what ended the reading.
std::vector<std::string> ReadAll(Memory* memory, int* result) {
  std::vector<std::string> frames;
  framepack_reader reader;
  framepack_frame frame;
  *result = framepack_open(&reader, ReadMemory, memory, memory->bytes.size());
  // A negative open skips the loop; it ends on 0 or a negative code from framepack_next.
  while (*result >= 0 && (*result = framepack_next(&reader, &frame)) == 1) {
    EXPECT_EQ(frame.index, frames.size());
    // Frames are copied straight from the bytes rather than read through the callback, so reads
    // holds only the reader's own reads.
    frames.push_back(memory->bytes.substr(static_cast<size_t>(frame.position), frame.size));
  }
  // Once ended, it stays ended.
  EXPECT_EQ(framepack_next(&reader, &frame), *result);
  return frames;
}

}  // namespace

TEST(Reader, GivesBackWhatTheWriterPacked) {
  const std::vector<std::vector<std::string>> packs = {
      {}, {""}, {"\xFF\xD8one\xFF\xD9"}, {"a", "", "bc", ""}, {std::string(70000, 'x'), "y"}};
  for (const std::vector<std::string>& frames : packs) {
    Memory memory{Written(frames), {}, false};
    int result = -99;
    EXPECT_EQ(ReadAll(&memory, &result), frames);
    EXPECT_EQ(result, 0);
    // 4 bytes for the count, 8 a record, nothing more.
    std::vector<size_t> reads = {4};
    reads.insert(reads.end(), frames.size(), 8);
    EXPECT_EQ(memory.reads, reads);
  }
  Memory memory{Written({"ab", "c"}), {}, false};
  framepack_reader reader;
  ASSERT_EQ(framepack_open(&reader, ReadMemory, &memory, memory.bytes.size()), 0);
  EXPECT_EQ(framepack_count(&reader), 2u);
  framepack_frame frame;
  ASSERT_EQ(framepack_next(&reader, &frame), 1);
  EXPECT_EQ(frame.position, 12u);
  EXPECT_EQ(frame.size, 2u);
}

TEST(Reader, FindsEveryBrokenForm) {
  const std::string one = Written({"abc"});
  struct Case {
    std::string bytes;
    int result;
    size_t frames_given;
  };
  // FrameCount(2) with one record gives one frame, then MISSING_RECORDS. Adding seven bytes leaves
  // less than an 8-byte header, giving HEADER_PAST_END. A size of 0xFFFFFFFF at 12 bytes gives
  // FRAME_PAST_END. Offset 5 where the record starts at 4 gives WRONG_OFFSET.
  const Case cases[] = {
      {"", FRAMEPACK_TOO_SHORT, 0},
      {"\x01\x00\x00", FRAMEPACK_TOO_SHORT, 0},
      {FrameCount(2) + one.substr(4), FRAMEPACK_MISSING_RECORDS, 1},
      {FrameCount(1), FRAMEPACK_MISSING_RECORDS, 0},
      {FrameCount(2) + one.substr(4) + "1234567", FRAMEPACK_HEADER_PAST_END, 1},
      {one.substr(0, one.size() - 1), FRAMEPACK_FRAME_PAST_END, 0},
      {FrameCount(1) + RecordHeader(0xFFFFFFFFu, 4), FRAMEPACK_FRAME_PAST_END, 0},
      {FrameCount(1) + RecordHeader(3, 5) + "abc", FRAMEPACK_WRONG_OFFSET, 0},
      {Written({"a", "b"}).substr(0, 13) + RecordHeader(1, 4) + "b", FRAMEPACK_WRONG_OFFSET, 1},
      {one + "!", FRAMEPACK_BYTES_AFTER_LAST, 1},
      // What a run cut short leaves: the count still 0, records after it.
      {FrameCount(0) + one.substr(4), FRAMEPACK_BYTES_AFTER_LAST, 0},
  };
  for (const Case& c : cases) {
    // Prints the case's bytes with any failure, since cases have no names.
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    Memory memory{c.bytes, {}, false};
    int result = 0;
    EXPECT_EQ(ReadAll(&memory, &result).size(), c.frames_given);
    EXPECT_EQ(result, c.result);
  }
}

TEST(Reader, RefusesWhatCannotBeAPackBeforeReading) {
  Memory memory{Written({}), {}, false};
  framepack_reader reader;
  // A size of 2^32 is refused before any read, and count and framepack_next then report nothing
  // more.
  EXPECT_EQ(framepack_open(&reader, ReadMemory, &memory, uint64_t{1} << 32), FRAMEPACK_TOO_LARGE);
  EXPECT_EQ(framepack_count(&reader), 0u);
  EXPECT_TRUE(memory.reads.empty());
  framepack_frame frame;
  EXPECT_EQ(framepack_next(&reader, &frame), FRAMEPACK_TOO_LARGE);
  memory.failing = true;
  EXPECT_EQ(framepack_open(&reader, ReadMemory, &memory, 4), FRAMEPACK_READ_FAILED);
  memory.failing = false;
  memory.bytes = Written({"abc"});
  ASSERT_EQ(framepack_open(&reader, ReadMemory, &memory, memory.bytes.size()), 0);
  memory.failing = true;
  EXPECT_EQ(framepack_next(&reader, &frame), FRAMEPACK_READ_FAILED);
}

TEST(Reader, NamesEveryCode) {
  const std::string unknown = framepack_error(-1000);
  // Runs from 1 down to the last code, so each code's text must differ from the text an unknown
  // code gets.
  for (int code = 1; code >= FRAMEPACK_BYTES_AFTER_LAST; --code) {
    const std::string text = framepack_error(code);
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text, unknown) << code;
  }
  EXPECT_STREQ(framepack_error(0), "no fault: the pack is sound");
  EXPECT_STREQ(framepack_error(FRAMEPACK_WRONG_OFFSET), "a record does not carry its own offset");
}
