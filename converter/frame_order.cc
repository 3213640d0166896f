#include "converter/frame_order.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool FrameNameLess(const std::string& a, const std::string& b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      size_t a_end = i;
      size_t b_end = j;
      while (a_end < a.size() && IsDigit(a[a_end])) ++a_end;
      while (b_end < b.size() && IsDigit(b[b_end])) ++b_end;
      size_t a_start = i;
      size_t b_start = j;
      while (a_start + 1 < a_end && a[a_start] == '0') ++a_start;
      while (b_start + 1 < b_end && b[b_start] == '0') ++b_start;
      const size_t a_digits = a_end - a_start;
      const size_t b_digits = b_end - b_start;
      if (a_digits != b_digits) return a_digits < b_digits;
      const int order = a.compare(a_start, a_digits, b, b_start, b_digits);
      if (order != 0) return order < 0;
      i = a_end;
      j = b_end;
      continue;
    }
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[j]);
    if (x != y) return x < y;
    ++i;
    ++j;
  }
  if ((i < a.size()) != (j < b.size())) return j < b.size();
  return a < b;
}

bool IsFrameName(const std::string& name) {
  static const std::string kPrefix = "frame";
  static const std::string kSuffix = ".jpg";
  if (name.size() < kPrefix.size() + 5 + kSuffix.size() || name.compare(0, 5, kPrefix) != 0 ||
      name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
    return false;
  }
  const size_t digits = name.size() - kPrefix.size() - kSuffix.size();
  for (size_t i = kPrefix.size(); i < kPrefix.size() + digits; ++i) {
    if (!IsDigit(name[i])) return false;
  }
  // Zeros only pad to five digits: frame000001.jpg is no number the pattern writes.
  return digits == 5 || name[kPrefix.size()] != '0';
}

bool IsUnorderedFrameName(const std::string& name) {
  if (name == "frame%05d.jpg") return true;
  static const std::string kPrefix = "frame-";
  static const std::string kSuffix = ".jpg";
  if (name.size() <= kPrefix.size() + kSuffix.size() || name.compare(0, 6, kPrefix) != 0 ||
      name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
    return false;
  }
  for (size_t i = kPrefix.size(); i < name.size() - kSuffix.size(); ++i) {
    if (!IsDigit(name[i])) return false;
  }
  return true;
}
