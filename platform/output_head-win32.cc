/*
 * Reads the output's first bytes through its own handle, which is opened with read access as well.
 */
#include "platform/output_head.h"

DWORD OutputAccess() { return GENERIC_READ | GENERIC_WRITE; }

bool ReadOutputHead(HANDLE output, unsigned char* head, size_t size, size_t* got) {
  LARGE_INTEGER position = {};
  const LARGE_INTEGER start = {};
  if (!SetFilePointerEx(output, start, &position, FILE_CURRENT)) return false;
  // A zeroed OVERLAPPED reads from offset 0 but still moves the file pointer, so the saved
  // position is restored afterwards.
  OVERLAPPED at_start = {};
  DWORD read = 0;
  *got = 0;
  const bool done = ReadFile(output, head, static_cast<DWORD>(size), &read, &at_start) ||
                    GetLastError() == ERROR_HANDLE_EOF;
  *got = read;
  return SetFilePointerEx(output, position, nullptr, FILE_BEGIN) && done;
}
