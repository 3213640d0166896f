#include "frame_pack/jpeg.h"

#include <cstring>

namespace {

// Where the next byte falls.
enum Stage : uint8_t {
  kStartOfImage,    // the FF of SOI
  kStartOfImageD8,  // its D8
  kMarker,          // the FF that starts the next marker
  kMarkerCode,      // a marker's code, after one or more FF
  kLengthHigh,      // a marker segment's length
  kLengthLow,       //
  kSegment,         // the rest of a marker segment, stepped over
  kEntropy,         // a scan's entropy-coded data
  kEntropyFf,       // after an FF in it: FF 00 and RSTn belong to it, anything else is a marker
  kTrailer,         // after EOI: zero bytes only
  kTrailerFf,       // after EOI, an FF: with D8, a second image
  kDecided,         // the fault is known; the rest is not read
};

constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kSos = 0xDA;
constexpr uint8_t kTem = 0x01;

void Decide(JpegScan* scan, JpegFault fault) {
  scan->fault = fault;
  scan->stage = kDecided;
}

bool IsRestart(uint8_t code) { return code >= 0xD0 && code <= 0xD7; }

// Returns whether code starts a frame header: SOF0 to SOF15 but DHT, JPG and DAC.
bool IsFrameHeader(uint8_t code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

bool IsProgressive(uint8_t code) {
  return code == 0xC2 || code == 0xC6 || code == 0xCA || code == 0xCE;
}

// Takes the marker code read after FF at marker level.
void TakeMarker(JpegScan* scan, uint8_t code) {
  if (code == 0xFF) return;  // fill bytes before the code
  if (code == kEoi) {
    if (scan->framed && scan->scanned) {
      scan->stage = kTrailer;
    } else {
      Decide(scan, JpegFault::kMalformed);
    }
    return;
  }
  if (code == kTem) {
    scan->stage = kMarker;
    return;
  }
  // A second SOI inside the image, a restart outside a scan, or a code no marker has.
  if (code == kSoi || IsRestart(code) || code < 0xC0 || (code == kSos && !scan->framed)) {
    Decide(scan, JpegFault::kMalformed);
    return;
  }
  scan->marker = code;
  scan->stage = kLengthHigh;
}

// Takes the frame header read into scan->header; returns whether its fields are consistent. Its
// length tells whether all of it fit there.
bool TakeFrameHeader(JpegScan* scan) {
  const uint8_t* h = scan->header;
  const uint8_t components = h[5];
  if (scan->length < 6 || components == 0 || components > kMaxJpegComponents ||
      scan->length != 6u + 3u * components) {
    return false;
  }
  JpegPicture& picture = scan->picture;
  picture.height = static_cast<uint16_t>(h[1] << 8 | h[2]);
  picture.width = static_cast<uint16_t>(h[3] << 8 | h[4]);
  picture.progressive = IsProgressive(scan->marker);
  picture.components = components;
  for (int i = 0; i < components; ++i) {
    const uint8_t factors = h[6 + 3 * i + 1];
    if ((factors >> 4) == 0 || (factors & 0x0F) == 0) return false;
    picture.factors[i] = factors;
  }
  return picture.width != 0;
}

// Ends a marker segment whose bytes have all been read.
void EndSegment(JpegScan* scan) {
  if (IsFrameHeader(scan->marker) && !scan->framed) {
    if (!TakeFrameHeader(scan)) {
      Decide(scan, JpegFault::kMalformed);
      return;
    }
    scan->framed = true;
  }
  if (scan->marker == kSos) {
    scan->scanned = true;
    scan->stage = kEntropy;
  } else {
    scan->stage = kMarker;
  }
}

}  // namespace

void StartJpegScan(JpegScan* scan) {
  std::memset(scan, 0, sizeof *scan);
  scan->stage = kStartOfImage;
}

void ScanJpeg(JpegScan* scan, const unsigned char* bytes, size_t size) {
  scan->seen += size;
  const unsigned char* const end = bytes + size;
  while (bytes < end && scan->stage != kDecided) {
    const uint8_t byte = *bytes;
    switch (scan->stage) {
      case kStartOfImage:
        if (byte == 0xFF) {
          scan->stage = kStartOfImageD8;
        } else {
          Decide(scan, JpegFault::kNotJpeg);
        }
        ++bytes;
        break;
      case kStartOfImageD8:
        if (byte == kSoi) {
          scan->stage = kMarker;
        } else {
          Decide(scan, JpegFault::kNotJpeg);
        }
        ++bytes;
        break;
      case kMarker:
        if (byte == 0xFF) {
          scan->stage = kMarkerCode;
        } else {
          Decide(scan, JpegFault::kMalformed);
        }
        ++bytes;
        break;
      case kMarkerCode:
        TakeMarker(scan, byte);
        ++bytes;
        break;
      case kLengthHigh:
        scan->left = static_cast<uint32_t>(byte) << 8;
        scan->stage = kLengthLow;
        ++bytes;
        break;
      case kLengthLow: {
        const uint32_t length = scan->left | byte;
        ++bytes;
        if (length < 2) {
          Decide(scan, JpegFault::kMalformed);
          break;
        }
        scan->left = scan->length = static_cast<uint16_t>(length - 2);
        scan->header_size = 0;
        if (scan->left == 0) {
          EndSegment(scan);
        } else {
          scan->stage = kSegment;
        }
        break;
      }
      case kSegment: {
        const size_t available = static_cast<size_t>(end - bytes);
        const size_t take = scan->left < available ? scan->left : available;
        if (IsFrameHeader(scan->marker) && !scan->framed) {
          const size_t room = sizeof scan->header - scan->header_size;
          const size_t kept = take < room ? take : room;
          std::memcpy(scan->header + scan->header_size, bytes, kept);
          scan->header_size = static_cast<uint8_t>(scan->header_size + kept);
        }
        bytes += take;
        scan->left -= static_cast<uint32_t>(take);
        if (scan->left == 0) EndSegment(scan);
        break;
      }
      case kEntropy: {
        const void* ff = std::memchr(bytes, 0xFF, static_cast<size_t>(end - bytes));
        if (ff == nullptr) {
          bytes = end;
        } else {
          bytes = static_cast<const unsigned char*>(ff) + 1;
          scan->stage = kEntropyFf;
        }
        break;
      }
      case kEntropyFf:
        ++bytes;
        if (byte == 0x00 || IsRestart(byte)) {
          scan->stage = kEntropy;
        } else if (byte != 0xFF) {
          TakeMarker(scan, byte);
        }
        break;
      case kTrailer:
        while (bytes < end && *bytes == 0) ++bytes;
        if (bytes < end) {
          if (*bytes == 0xFF) {
            scan->stage = kTrailerFf;
          } else {
            Decide(scan, JpegFault::kBytesAfterEnd);
          }
          ++bytes;
        }
        break;
      case kTrailerFf:
        Decide(scan, byte == kSoi ? JpegFault::kSeveralImages : JpegFault::kBytesAfterEnd);
        ++bytes;
        break;
      default:
        bytes = end;
        break;
    }
  }
}

JpegFault FinishJpegScan(JpegScan* scan, JpegPicture* picture) {
  JpegFault fault = scan->fault;
  if (scan->seen == 0) {
    fault = JpegFault::kEmpty;
  } else if (scan->stage == kTrailerFf) {
    fault = JpegFault::kBytesAfterEnd;
  } else if (scan->stage != kDecided && scan->stage != kTrailer) {
    fault = JpegFault::kCutShort;
  }
  if (fault == JpegFault::kNone && picture != nullptr) *picture = scan->picture;
  return fault;
}

JpegFault CheckJpeg(const unsigned char* bytes, size_t size, JpegPicture* picture) {
  JpegScan scan;
  StartJpegScan(&scan);
  ScanJpeg(&scan, bytes, size);
  return FinishJpegScan(&scan, picture);
}

const char* JpegFaultText(JpegFault fault) {
  switch (fault) {
    case JpegFault::kNone:
      return "is one whole JPEG image";
    case JpegFault::kEmpty:
      return "is empty";
    case JpegFault::kNotJpeg:
      return "is not a JPEG image";
    case JpegFault::kCutShort:
      return "is cut short";
    case JpegFault::kSeveralImages:
      return "holds more than one image";
    case JpegFault::kBytesAfterEnd:
      return "has bytes after the end of its image";
    case JpegFault::kMalformed:
      break;
  }
  return "is a broken JPEG image";
}

std::string JpegSampling(const JpegPicture& picture) {
  const uint8_t* f = picture.factors;
  if (picture.components == 1) return "grey";
  // Named by the first component's factors against the other two's, which agree: ffmpeg writes
  // 4:2:2 as 2x2 against 1x2, and 4:4:4 as 1x2 against 1x2.
  if (picture.components == 3 && f[1] == f[2]) {
    const int h0 = f[0] >> 4, v0 = f[0] & 0x0F, h1 = f[1] >> 4, v1 = f[1] & 0x0F;
    if (h0 == h1 && v0 == v1) return "4:4:4";
    if (h0 == 2 * h1 && v0 == v1) return "4:2:2";
    if (h0 == 2 * h1 && v0 == 2 * v1) return "4:2:0";
  }
  std::string factors;
  for (int i = 0; i < picture.components; ++i) {
    if (i > 0) factors += ',';
    factors += std::to_string(f[i] >> 4) + "x" + std::to_string(f[i] & 0x0F);
  }
  return factors;
}
