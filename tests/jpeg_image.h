// Small whole JPEG images for the tests and the fake ffmpeg: a comment that tells them apart, a
// frame header, scans of a few bytes with a stuffed FF and a restart marker in them. Frames like
// these are what framepack packs.
#ifndef FRAMEPACK_TESTS_JPEG_IMAGE_H_
#define FRAMEPACK_TESTS_JPEG_IMAGE_H_

#include <cstddef>
#include <string>
#include <vector>

constexpr char kJpegStart[] = "\xFF\xD8";
constexpr char kJpegEnd[] = "\xFF\xD9";

// Returns a marker segment: FF, code, its length, body.
inline std::string JpegSegment(int code, const std::string& body) {
  const size_t length = body.size() + 2;
  std::string segment = {'\xFF', static_cast<char>(code), static_cast<char>(length >> 8),
                         static_cast<char>(length & 0xFF)};
  return segment + body;
}

// Returns a frame header of code (0xC0 baseline, 0xC2 progressive) for width by height whose
// components are sampled by factors, horizontal << 4 | vertical each (one component for grey).
inline std::string JpegFrameHeader(int code, int width, int height,
                                   const std::vector<int>& factors) {
  std::string body = {8,
                      static_cast<char>(height >> 8),
                      static_cast<char>(height & 0xFF),
                      static_cast<char>(width >> 8),
                      static_cast<char>(width & 0xFF),
                      static_cast<char>(factors.size())};
  for (size_t i = 0; i < factors.size(); ++i) {
    body += {static_cast<char>(i + 1), static_cast<char>(factors[i]), 0};
  }
  return JpegSegment(code, body);
}

// A scan header, and entropy-coded data with a stuffed FF 00 and a restart marker in it.
inline const std::string kJpegScanHeader = JpegSegment(0xDA, {1, 1, 0, 0, 63, 0});
inline const std::string kJpegScanData("\x12\x34\xFF\x00\x56\xFF\xD3\x78", 8);

// Returns the start of a baseline image up to its scan's data: SOI, a comment holding comment, a
// restart interval, a frame header for 16 by 16 sampled 4:2:0, and a scan header.
inline std::string JpegHead(const std::string& comment) {
  return kJpegStart + JpegSegment(0xFE, comment) + JpegSegment(0xDD, {0, 4}) +
         JpegFrameHeader(0xC0, 16, 16, {0x22, 0x11, 0x11}) + kJpegScanHeader;
}

// Returns a whole baseline JPEG image whose comment holds comment, its scan data padded with
// zero bytes so that the image has at least size bytes.
inline std::string JpegImage(const std::string& comment, size_t size = 0) {
  std::string image = JpegHead(comment) + kJpegScanData;
  if (image.size() + 2 < size) image.resize(size - 2, '\0');
  return image + kJpegEnd;
}

// Returns a whole JPEG image of width by height sampled by factors, progressive (three scans, a
// table between them) or baseline, with the segments extra after its SOI.
inline std::string JpegImageOf(int width, int height, const std::vector<int>& factors,
                               bool progressive, const std::string& extra = "") {
  std::string image = kJpegStart + extra + JpegSegment(0xDB, std::string(65, '\x01')) +
                      JpegSegment(0xC4, std::string(29, '\x02')) +
                      JpegFrameHeader(progressive ? 0xC2 : 0xC0, width, height, factors) +
                      kJpegScanHeader + kJpegScanData;
  if (progressive) {
    image += JpegSegment(0xC4, std::string(20, '\x03')) + kJpegScanHeader + kJpegScanData +
             kJpegScanHeader + "\x01";
  }
  return image + kJpegEnd;
}

// An EXIF block whose thumbnail is a JPEG image of its own, SOI and EOI and all.
inline const std::string kJpegExif =
    JpegSegment(0xE1, std::string("Exif\0\0", 6) + kJpegStart + "thumb" + kJpegEnd);
// A comment holding the bytes of an EOI and of an SOI.
inline const std::string kJpegTrickyComment =
    JpegSegment(0xFE, std::string("made ") + kJpegEnd + kJpegStart + " here");

// Returns a frame file of kind whose comment is comment, padded where it is one image with zero
// scan data to at least size bytes; "" for no such kind. The kinds are what ffmpeg makes of a
// frame ("baseline", "progressive", "thumbnail": with an EXIF thumbnail, "padded": zeros after
// its end), and what options or a full disk make instead ("png", "two_images", "cut_in_segment",
// "cut_in_scan", "empty").
inline std::string FrameOfKind(const std::string& kind, const std::string& comment,
                               size_t size = 0) {
  const std::string image = JpegImage(comment, size);
  const std::string labelled = JpegSegment(0xFE, comment);
  if (kind == "baseline") return image;
  if (kind == "progressive") return JpegImageOf(16, 16, {0x22, 0x11, 0x11}, true, labelled);
  if (kind == "thumbnail")
    return JpegImageOf(16, 16, {0x22, 0x11, 0x11}, false, kJpegExif + labelled);
  if (kind == "padded") return image + std::string(7, '\0');
  if (kind == "png") return "\x89PNG\r\n\x1a\n" + comment;
  if (kind == "two_images") return image + image;
  if (kind == "cut_in_segment") return image.substr(0, 5);
  if (kind == "cut_in_scan") return image.substr(0, image.size() - 2);
  return "";
}

// Returns whether a frame of kind is one whole JPEG image, which framepack packs.
inline bool IsWholeKind(const std::string& kind) {
  return kind == "baseline" || kind == "progressive" || kind == "thumbnail" || kind == "padded";
}

#endif  // FRAMEPACK_TESTS_JPEG_IMAGE_H_
