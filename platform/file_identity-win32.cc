#include <cstring>
#include <string>
#include <vector>

#include "platform/file_identity-win32.h"
#include "platform/file_identity.h"

HandleIdentity IdentityOfHandle(HANDLE handle) {
  HandleIdentity identity;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info)) {
    identity.has_index = true;
    identity.volume = info.dwVolumeSerialNumber;
    identity.index_high = info.nFileIndexHigh;
    identity.index_low = info.nFileIndexLow;
  }
  // A handle a Unix shell passed in (under wine) has no volume to ask: the first call fails on it,
  // this one still has the file's ID.
  FILE_ID_INFO id;
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    identity.has_id = true;
    identity.id_volume = id.VolumeSerialNumber;
    identity.id = id.FileId;
  }
  const DWORD needed = GetFinalPathNameByHandleA(handle, nullptr, 0, 0);
  if (needed != 0) {
    std::vector<char> buffer(needed + 1);
    const DWORD length =
        GetFinalPathNameByHandleA(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    if (length != 0 && length < buffer.size()) identity.final_path.assign(buffer.data(), length);
  }
  return identity;
}

bool MayBeOneIdentity(const HandleIdentity& written, const HandleIdentity& named) {
  if (written.has_index && named.has_index) {
    // A serial number of 0 could not be read (wine reads it by name): it matches any.
    const bool volumes_match =
        written.volume == 0 || named.volume == 0 || written.volume == named.volume;
    return volumes_match && written.index_high == named.index_high &&
           written.index_low == named.index_low;
  }
  if (written.has_id && named.has_id) {
    // An unknown volume matches any: a refusal too many is safe, a pack in our own log is not.
    const bool volumes_match =
        written.id_volume == 0 || named.id_volume == 0 || written.id_volume == named.id_volume;
    return volumes_match && std::memcmp(&written.id, &named.id, sizeof written.id) == 0;
  }
  if (!written.final_path.empty() && !named.final_path.empty()) {
    return written.final_path == named.final_path;
  }
  return true;
}

bool MayBeOneFile(HANDLE stream, HANDLE file) {
  // What is not on disk (a console, NUL, a pipe) is never one file with what is.
  if (GetFileType(stream) != FILE_TYPE_DISK || GetFileType(file) != FILE_TYPE_DISK) return false;
  return MayBeOneIdentity(IdentityOfHandle(stream), IdentityOfHandle(file));
}
