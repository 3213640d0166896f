/*
 * Turns an error code into a suffix of the system's words, or nothing.
 */
#include "support/system_reason.h"

std::string SystemReason(DWORD error) {
  if (error == 0) return std::string();
  char words[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, words, sizeof words, nullptr);
  // Trims the trailing line end, spaces and full stops, so "Access is denied.\r\n" becomes "Access
  // is denied".
  while (length > 0 && (words[length - 1] == '\n' || words[length - 1] == '\r' ||
                        words[length - 1] == ' ' || words[length - 1] == '.')) {
    --length;
  }
  return length == 0 ? std::string() : ": " + std::string(words, length);
}
