// What an open handle tells of the file it is on, apart from the judging of two such tellings, so
// that the judging can be tried on what the system fails to tell (under wine, or on Windows).
#ifndef FRAMEPACK_PLATFORM_FILE_IDENTITY_WIN32_H_
#define FRAMEPACK_PLATFORM_FILE_IDENTITY_WIN32_H_

#include <string>

#include "platform/platform.h"

// What is known of one file's identity; each part may be unknown.
struct HandleIdentity {
  bool has_index = false;  // the volume's serial number and the file's index there
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  bool has_id = false;  // the file's 128-bit ID, and its volume when that could be read (not 0)
  ULONGLONG id_volume = 0;
  FILE_ID_128 id = {};
  std::string final_path;  // where the file really is, "" when unknown
};

// Returns what can be read of the identity of the file handle is open on.
HandleIdentity IdentityOfHandle(HANDLE handle);
// Returns whether the two disk files may be one: judged by the first part both know (the index,
// then the ID, then the final path), and true when they share no known part at all.
bool MayBeOneIdentity(const HandleIdentity& written, const HandleIdentity& named);

#endif  // FRAMEPACK_PLATFORM_FILE_IDENTITY_WIN32_H_
