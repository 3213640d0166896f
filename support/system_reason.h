// The system's own words for why a call failed, for framepack's own lines.
#ifndef FRAMEPACK_SUPPORT_SYSTEM_REASON_H_
#define FRAMEPACK_SUPPORT_SYSTEM_REASON_H_

#include <string>

#include "platform/platform.h"

// Returns ": " and the system's words for the error code ("Access is denied" on Windows,
// "Permission denied" on POSIX), without the full stop and line end they come with; "" when the
// system has none.
std::string SystemReason(DWORD error);

#endif  // FRAMEPACK_SUPPORT_SYSTEM_REASON_H_
