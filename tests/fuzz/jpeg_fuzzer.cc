// Fuzzes the one rule for a frame: any bytes are judged without harm, read in pieces they are
// judged as read whole, and what it calls one whole image stays whole only as it is.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frame_pack/jpeg.h"

namespace {

JpegFault Check(const std::string& bytes, JpegPicture* picture) {
  return CheckJpeg(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), picture);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  JpegPicture picture = {};
  const JpegFault whole = Check(bytes, &picture);

  // In pieces of a size the input's last byte draws.
  const size_t piece = size == 0 ? 1 : 1 + data[size - 1] % 61;
  JpegScan scan;
  StartJpegScan(&scan);
  for (size_t at = 0; at < size; at += piece) {
    ScanJpeg(&scan, data + at, size - at < piece ? size - at : piece);
  }
  if (FinishJpegScan(&scan, nullptr) != whole) std::abort();

  if (whole == JpegFault::kNone) {
    if (picture.width == 0 || picture.components == 0 || picture.components > kMaxJpegComponents) {
      std::abort();
    }
    JpegPicture unused;
    if (Check(bytes + "x", &unused) != JpegFault::kBytesAfterEnd ||
        Check(bytes + bytes, &unused) != JpegFault::kSeveralImages ||
        Check(bytes + std::string(3, '\0'), &unused) != JpegFault::kNone) {
      std::abort();
    }
  }
  return 0;
}
