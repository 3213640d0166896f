// Recursive removal of a folder.
#ifndef FRAMEPACK_SUPPORT_REMOVE_TREE_H_
#define FRAMEPACK_SUPPORT_REMOVE_TREE_H_

#include "platform/platform.h"

// Deletes folder and everything in it as far as it can; returns nothing and reports nothing.
// Entries go by their own names inside the folder; links, the folder itself included, are
// removed themselves and never followed. A plain file in the folder's place is left alone.
void RemoveDirectoryTree(const char* folder);
// Deletes everything in the open folder that can be deleted, by name inside it; returns nothing.
void ClearFolder(HANDLE folder);
// Deletes the folder name of the open folder the way RemoveDirectoryTree deletes a path: a link
// goes itself, a real folder with all it holds; anything else there is left alone. Returns nothing.
void RemoveEntryTree(HANDLE folder, const char* name);

#endif  // FRAMEPACK_SUPPORT_REMOVE_TREE_H_
