/*
 * Removes a folder tree by walking open folder handles: ClearFolder lists one folder, goes into
 * each real subfolder through a handle opened by name inside its parent, and deletes every entry
 * by that name, so links are deleted but never entered.
 */
#include "support/remove_tree.h"

#include <cstring>

#include "platform/folder.h"
#include "platform/platform.h"

void ClearFolder(HANDLE folder) {
  WIN32_FIND_DATAA entry;
  HANDLE listing = FindFirstEntry(folder, &entry);
  if (listing == INVALID_HANDLE_VALUE) return;
  do {
    if (std::strcmp(entry.cFileName, ".") == 0 || std::strcmp(entry.cFileName, "..") == 0) continue;
    // A directory that is also a reparse point is a link or junction: it is deleted below but
    // never opened, so what it leads to stays.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      HANDLE inner = OpenSubfolder(folder, entry.cFileName);
      if (inner != INVALID_HANDLE_VALUE) {
        ClearFolder(inner);
        // The inner handle is closed before its folder is deleted by name on the next line.
        CloseFolder(inner);
      }
    }
    DeleteEntry(folder, entry.cFileName);
  } while (FindNextFileA(listing, &entry));
  FindClose(listing);
}

void RemoveEntryTree(HANDLE folder, const char* name) {
  const DWORD attributes = EntryAttributes(folder, name);
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    DeleteEntry(folder, name);
    return;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  HANDLE inner = OpenSubfolder(folder, name);
  if (inner == INVALID_HANDLE_VALUE) return;
  ClearFolder(inner);
  CloseFolder(inner);
  DeleteEntry(folder, name);
}

void RemoveDirectoryTree(const char* folder) {
  const DWORD attributes = GetFileAttributesA(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // A link or junction in the folder's place goes itself; what it leads to is not ours.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      RemoveDirectoryA(folder);
    } else {
      DeleteFileA(folder);
    }
    return;
  }
  // The folder is cleared through its handle, then removed by path once that handle is closed.
  HANDLE open = OpenFolder(folder);
  if (open == INVALID_HANDLE_VALUE) return;
  ClearFolder(open);
  CloseFolder(open);
  RemoveDirectoryA(folder);
}
