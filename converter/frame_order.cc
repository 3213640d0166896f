#include "converter/frame_order.h"

#include "platform/file_names.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Returns the byte as names compare: an ASCII capital as its small letter where case is ignored.
unsigned char Folded(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return NamesIgnoreCase() && byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte;
}

// Returns whether name holds text at position, as names compare.
bool HasAt(const std::string& name, size_t position, const std::string& text) {
  if (position + text.size() > name.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (Folded(name[position + i]) != Folded(text[i])) return false;
  }
  return true;
}

constexpr char kPrefix[] = "frame";
constexpr char kSuffix[] = ".jpg";
constexpr size_t kPrefixSize = sizeof kPrefix - 1;
constexpr size_t kSuffixSize = sizeof kSuffix - 1;

// Returns whether name is the prefix, a run of at least min_digits digits from first on, and the
// suffix, as names compare.
bool IsPatternName(const std::string& name, const std::string& prefix, size_t min_digits) {
  if (name.size() < prefix.size() + min_digits + kSuffixSize || !HasAt(name, 0, prefix) ||
      !HasAt(name, name.size() - kSuffixSize, kSuffix)) {
    return false;
  }
  for (size_t i = prefix.size(); i < name.size() - kSuffixSize; ++i) {
    if (!IsDigit(name[i])) return false;
  }
  return true;
}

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
    const unsigned char x = Folded(a[i]);
    const unsigned char y = Folded(b[j]);
    if (x != y) return x < y;
    ++i;
    ++j;
  }
  if ((i < a.size()) != (j < b.size())) return j < b.size();
  return a < b;
}

bool IsFrameName(const std::string& name) {
  // Zeros only pad to five digits: frame000001.jpg is no number the pattern writes.
  return IsPatternName(name, kPrefix, 5) &&
         (name.size() == kPrefixSize + 5 + kSuffixSize || name[kPrefixSize] != '0');
}

std::string FrameNumber(const std::string& name) {
  size_t first = kPrefixSize;
  const size_t end = name.size() - kSuffixSize;
  while (first + 1 < end && name[first] == '0') ++first;
  return name.substr(first, end - first);
}

bool IsUnorderedFrameName(const std::string& name) {
  const std::string pattern = "frame%05d.jpg";
  return (name.size() == pattern.size() && HasAt(name, 0, pattern)) ||
         IsPatternName(name, "frame-", 1);
}
