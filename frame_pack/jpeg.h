// The one rule for what a frame is: its bytes are exactly one whole JPEG image. framepack packs
// only such frames, and framepack-inspect calls only packs of such frames sound.
#ifndef FRAMEPACK_FRAME_PACK_JPEG_H_
#define FRAMEPACK_FRAME_PACK_JPEG_H_

#include <cstddef>
#include <cstdint>
#include <string>

// What is wrong with a frame's bytes, if anything.
enum class JpegFault : uint8_t {
  kNone,           // one whole JPEG image, then nothing but zero bytes
  kEmpty,          // no bytes at all
  kNotJpeg,        // it does not begin as a JPEG image: another format
  kCutShort,       // it ends before its image does
  kSeveralImages,  // a second image follows the first
  kBytesAfterEnd,  // bytes other than zeros follow the image
  kMalformed,      // it begins as a JPEG image, but its markers are not those of one
};

// The most components a frame header may have here; JPEG files have 1, 3 or 4.
constexpr int kMaxJpegComponents = 4;

// The picture a JPEG image holds, from its first frame header (SOF).
struct JpegPicture {
  uint16_t width;
  uint16_t height;
  bool progressive;
  uint8_t components;
  uint8_t factors[kMaxJpegComponents];  // horizontal << 4 | vertical, per component
};

// A JPEG image read a piece at a time, in one pass. Start it with StartJpegScan; its fields are
// the scanner's own.
struct JpegScan {
  uint64_t seen;    // bytes read so far
  uint32_t left;    // bytes of the current marker segment still to come
  uint16_t length;  // the current marker segment's length, its length field left out
  uint8_t stage;    // where in the image the next byte falls
  uint8_t marker;   // the marker whose segment is being read
  JpegFault fault;  // once decided, nothing read after changes it
  bool framed;      // a frame header was read
  bool scanned;     // a scan header was read
  uint8_t header[6 + 3 * kMaxJpegComponents];  // the first frame header's fields
  uint8_t header_size;                         // how many of them were read
  JpegPicture picture;
};

// Readies scan for the first byte of an image; returns nothing.
void StartJpegScan(JpegScan* scan);
// Reads the next size bytes of the image into scan; returns nothing.
void ScanJpeg(JpegScan* scan, const unsigned char* bytes, size_t size);
// Returns what is wrong with the bytes read, kNone for one whole image, whose picture then is in
// *picture.
JpegFault FinishJpegScan(JpegScan* scan, JpegPicture* picture);
// Returns the same for bytes read in one piece.
JpegFault CheckJpeg(const unsigned char* bytes, size_t size, JpegPicture* picture);

// Returns what a fault says of a frame, to follow "frame 3 ": "is not a JPEG image" and so on.
const char* JpegFaultText(JpegFault fault);
// Returns how the picture's colours are sampled: "4:2:0", "4:2:2", "4:4:4", "grey" for one
// component, otherwise each component's factors, as "2x2,1x1,1x1".
std::string JpegSampling(const JpegPicture& picture);

#endif  // FRAMEPACK_FRAME_PACK_JPEG_H_
