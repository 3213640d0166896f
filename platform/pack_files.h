// The files framepack-inspect reads and writes: the pack it is given, which must be a regular
// file, and the frames it extracts, which must be files of its own making; and the deletion of a
// file by its identity, which framepack uses too.
#ifndef FRAMEPACK_PLATFORM_PACK_FILES_H_
#define FRAMEPACK_PLATFORM_PACK_FILES_H_

#include <cstdint>
#include <cstdio>

// Which file a name stood for: its volume and its number there.
struct FileIdentity {
  uint64_t volume;
  uint64_t index;
};

// Returns a stream reading the regular file at path (links followed), or null; *not_regular tells
// whether it is something else there (a folder, a device, a pipe), which is never waited on.
FILE* OpenRegularFile(const char* path, bool* not_regular);
// Returns a stream writing a new file created at path, never through a link, with its identity
// in *id; or null, *exists telling whether that is because something (a link included) has the
// name already.
FILE* CreateNewFile(const char* path, FileIdentity* id, bool* exists);
// Returns whether the identity of the file open as stream was read into *id.
bool IdentityOfOpenFile(FILE* stream, FileIdentity* id);
// Returns whether the file at path was deleted, which it is only while it is still the file id.
bool DeleteOwnFile(const char* path, const FileIdentity& id);

#endif  // FRAMEPACK_PLATFORM_PACK_FILES_H_
