#include <cstring>

#include "platform/path_spelling.h"

char PathSeparator() { return '\\'; }

// Every part of the path counts: "a./b" is made as "a\b". "." and ".." are no names, and a path
// in the \\?\ form is taken exactly as it is.
const char* WhyFolderNameNotKept(const char* path) {
  if (std::strncmp(path, "\\\\?\\", 4) == 0) return nullptr;
  for (const char* part = path; *part != '\0';) {
    const size_t length = std::strcspn(part, "\\/");
    const bool dots_only = std::strspn(part, ".") == length && length <= 2;
    if (length > 0 && !dots_only && (part[length - 1] == ' ' || part[length - 1] == '.')) {
      return "Windows drops the spaces and dots that end a folder name";
    }
    part += length;
    if (*part != '\0') ++part;
  }
  return nullptr;
}
