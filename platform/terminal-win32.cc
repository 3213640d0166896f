#include "platform/platform.h"
#include "platform/terminal.h"

// Only a console has a console mode; a file, a pipe or the null device has none.
bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}
