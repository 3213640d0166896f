// A folder held open whose entries are listed, read and deleted by their own names inside it:
// nothing done through it reaches outside it, whatever an entry is called or links to.
#ifndef FRAMEPACK_PLATFORM_FOLDER_H_
#define FRAMEPACK_PLATFORM_FOLDER_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/pack_files.h"
#include "platform/platform.h"

// Returns the real folder at path, or INVALID_HANDLE_VALUE when it is missing, is no folder, or
// is a link, a junction or a mount point (which is never followed).
HANDLE OpenFolder(const char* path);
// Returns the folder path leads to, links followed, mounted or not, or INVALID_HANDLE_VALUE.
HANDLE OpenFolderFollowingLinks(const char* path);
// Returns the real sub-folder name of folder the same way as OpenFolder.
HANDLE OpenSubfolder(HANDLE folder, const char* name);
// Returns whether the folder name was made inside folder.
BOOL CreateSubfolder(HANDLE folder, const char* name);
// Returns whether path, links followed, leads to this very folder now.
BOOL IsFolderAt(HANDLE folder, const char* path);
// Returns the attributes of the entry name of folder, a link's own (a reparse point), or
// INVALID_FILE_ATTRIBUTES when there is none.
DWORD EntryAttributes(HANDLE folder, const char* name);
// Returns whether the empty folder name of folder was removed; a file or a link there is not.
BOOL RemoveSubfolder(HANDLE folder, const char* name);
// Returns whether the open file is the entry name of folder itself, not a link to it or a file of
// that name elsewhere.
BOOL HoldsEntry(HANDLE folder, const char* name, HANDLE file);
// Returns a stream writing a new file name made inside folder, never through a link, with its
// identity in *id; or null, *exists telling whether something has the name already.
FILE* CreateNewEntry(HANDLE folder, const char* name, FileIdentity* id, bool* exists);
// Returns whether the file name of folder was deleted, which it is only while it is still id.
BOOL DeleteOwnEntry(HANDLE folder, const char* name, const FileIdentity& id);
// Returns whether the folder was closed.
BOOL CloseFolder(HANDLE folder);
// Returns a listing of folder, "." and ".." first and then its entries in ascending byte order,
// with the first entry in entry; INVALID_HANDLE_VALUE on failure. Go on with FindNextFileA, end
// with FindClose. Links are delivered as reparse points and never followed.
HANDLE FindFirstEntry(HANDLE folder, WIN32_FIND_DATAA* entry);
// Returns the regular file name of folder open for ReadFile and its size in size, shared with no
// writer; closed with CloseHandle, or with DeleteOpenEntry. INVALID_HANDLE_VALUE for a link, a
// device, a name that no Windows file can have, a file of more than one name (a second name of a
// file elsewhere), or a file that cannot be opened; *busy, where given, tells whether that is
// because another program still has it open for writing, which Windows tells and POSIX, sharing
// every file, does not. Type, size and names are those of the file opened.
HANDLE OpenEntry(HANDLE folder, const char* name, uint64_t* size, bool* busy = nullptr);
// Returns whether the entry name of folder, which file is open on from OpenEntry, was deleted,
// and closes file. On Windows it goes through file itself, which no writer shares: a file written
// anew under the name since is never the one deleted.
BOOL DeleteOpenEntry(HANDLE folder, const char* name, HANDLE file);
// Returns a watch on the files written into folder, held inside the held folder parent, from now
// on; or INVALID_HANDLE_VALUE where the system keeps none.
HANDLE WatchFolder(HANDLE folder, HANDLE parent);
// Waits at most timeout_ms for files written into the watched folder and adds their names to
// names as they come: natively each file closed after writing or moved in, on Windows each file
// made or moved in, whose writer may still hold it (OpenEntry tells). Returns false, adding
// nothing more, once the watch has lost track: too many changes at once, or either folder moved
// or removed (which Windows, holding both, refuses), after which what turns up in it is nobody
// knows whose.
bool WaitForWrittenFiles(HANDLE watch, unsigned timeout_ms, std::vector<std::string>* names);
// Ends the watch; returns nothing.
void CloseWatch(HANDLE watch);
// Returns whether the entry name of folder was deleted: a file or link (on Windows not a read-only
// file; on POSIX its name goes), or a folder, empty by then. A link goes itself; its target stays.
BOOL DeleteEntry(HANDLE folder, const char* name);

#endif  // FRAMEPACK_PLATFORM_FOLDER_H_
