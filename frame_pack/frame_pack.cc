/*
 * Builds the little-endian bytes of a frame pack's count and record headers, and checks a whole
 * pack by walking it with the framepack reader. ReadPack finds the file's size by seeking to its
 * end and hands the reader ReadFromStream, which seeks before every read, so the reader and the
 * JPEG scan can take turns on one FILE. Each frame the reader yields is optionally scanned as JPEG
 * in 64 KiB pieces and recorded. Fault turns a reader code into a message with the pack's own
 * numbers, and the first bad JPEG frame ends the walk.
 */
#include "frame_pack/frame_pack.h"

#include <algorithm>

#include "framepack/reader.h"
#include "platform/platform.h"

namespace {

void PutLittleEndian(uint32_t value, unsigned char* bytes) {
  // Least significant byte first: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Reads for the pack reader from a stream.
size_t ReadFromStream(void* stream, uint64_t position, void* buffer, size_t size) {
  FILE* pack = static_cast<FILE*>(stream);
  // Seeking on every call lets reads come in any order; a failed seek reads 0 bytes, which callers
  // see as a short read.
  if (_fseeki64(pack, static_cast<int64_t>(position), SEEK_SET) != 0) return 0;
  return fread(buffer, 1, size, pack);
}

// Returns what is wrong with the pack the reader found broken with code, in its own numbers.
std::string Fault(const framepack_reader& reader, int code) {
  // reader.index counts from zero, so the frame at index 1 is named frame 2.
  const std::string frame = "frame " + std::to_string(reader.index + 1) + " ";
  switch (code) {
    case FRAMEPACK_TOO_SHORT:
      return "shorter than a frame count";
    case FRAMEPACK_MISSING_RECORDS:
      return "count says " + std::to_string(reader.count) + " frames, the file holds " +
             std::to_string(reader.index);
    case FRAMEPACK_HEADER_PAST_END:
      return frame + "has a record header cut short by the end of the file";
    case FRAMEPACK_WRONG_OFFSET:
      return frame + "carries offset " + std::to_string(reader.record_offset) + " but stands at " +
             std::to_string(reader.position);
    case FRAMEPACK_FRAME_PAST_END:
      return frame + "of " + std::to_string(reader.record_size) +
             " bytes runs past the end of the file";
    case FRAMEPACK_BYTES_AFTER_LAST:
      // With a count of 0, this is the whole first record: its 8-byte header plus its frame.
      return std::to_string(reader.file_size - reader.position) + " bytes follow the last frame";
    default:
      return framepack_error(code);
  }
}

// Returns what is wrong with the frame's bytes as a JPEG image, read a piece at a time (a failed
// read makes it cut short), with its picture in *picture.
JpegFault ScanFrame(FILE* pack, const framepack_frame& frame, JpegPicture* picture) {
  JpegScan scan;
  StartJpegScan(&scan);
  unsigned char piece[65536];
  for (uint32_t done = 0; done < frame.size;) {
    // At most 64 KiB at a time, so a frame of any size passes through the fixed stack buffer.
    const size_t want = std::min<size_t>(frame.size - done, sizeof piece);
    const size_t got = ReadFromStream(pack, frame.position + done, piece, want);
    ScanJpeg(&scan, piece, got);
    // After a short read, FinishJpegScan judges only the bytes that arrived, usually as cut short.
    if (got != want) break;
    done += static_cast<uint32_t>(got);
  }
  return FinishJpegScan(&scan, picture);
}

}  // namespace

std::string FrameCount(uint32_t count) {
  unsigned char bytes[kCountSize];
  PutLittleEndian(count, bytes);
  return std::string(reinterpret_cast<char*>(bytes), sizeof bytes);
}

bool WriteFrameCount(FILE* pack, uint32_t count) {
  const std::string bytes = FrameCount(count);
  return fwrite(bytes.data(), 1, bytes.size(), pack) == bytes.size();
}

std::string RecordHeader(uint32_t frame_size, uint32_t record_offset) {
  unsigned char bytes[kRecordHeaderSize];
  PutLittleEndian(frame_size, bytes);
  PutLittleEndian(record_offset, bytes + 4);
  return std::string(reinterpret_cast<char*>(bytes), sizeof bytes);
}

std::string ReadPack(FILE* pack, bool check_jpeg, std::vector<PackRecord>* records) {
  // Cleared first, so after a fault records holds just the frames before the bad one.
  records->clear();
  if (_fseeki64(pack, 0, SEEK_END) != 0) return "cannot seek";
  const int64_t end = _ftelli64(pack);
  if (end < 0) return "cannot seek";
  framepack_reader reader;
  // A failed open leaves result negative, so the loop never calls framepack_next and Fault reports
  // the open's code.
  int result = framepack_open(&reader, ReadFromStream, pack, static_cast<uint64_t>(end));
  framepack_frame frame;
  // 1 means a frame was read and 0 a pack that ended soundly; any other value is a fault code for
  // Fault.
  while (result >= 0 && (result = framepack_next(&reader, &frame)) == 1) {
    // Zeroed, so records read without the JPEG check carry an all-zero picture.
    JpegPicture picture = {};
    if (check_jpeg) {
      const JpegFault fault = ScanFrame(pack, frame, &picture);
      if (fault != JpegFault::kNone) {
        return "frame " + std::to_string(frame.index + 1) + " " + JpegFaultText(fault);
      }
    }
    // frame.position is where the frame's bytes start, so the record starts 8 bytes earlier, at
    // its header.
    records->push_back(
        {static_cast<uint32_t>(frame.position - kRecordHeaderSize), frame.size, picture});
  }
  return result == 0 ? std::string() : Fault(reader, result);
}
