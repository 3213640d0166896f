#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/terminal.h"

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

// A terminal cannot be asked what its line holds: back to its start, and the rest of it blanked.
// A dumb one knows no such sequence.
void StartFreshLine() {
  const char* term = getenv("TERM");
  if (!StandardErrorIsTerminal() || (term != nullptr && strcmp(term, "dumb") == 0)) return;
  static const char kClearLine[] = "\r\x1b[K";
  // Unbuffered, so nothing of it waits behind the line it clears for.
  while (write(STDERR_FILENO, kClearLine, sizeof kClearLine - 1) < 0 && errno == EINTR) {
  }
}
