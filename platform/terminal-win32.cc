#include "platform/platform.h"
#include "platform/terminal.h"

// Only a console has a console mode; a file, a pipe or the null device has none.
bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// A console tells what its line holds: a line with anything on it, before the cursor or after it
// (ffmpeg's progress ends with a carriage return), is kept and the cursor goes to the next one.
void StartFreshLine() {
  HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!StandardErrorIsTerminal() || !GetConsoleScreenBufferInfo(console, &info)) return;
  bool unfinished = info.dwCursorPosition.X > 0;
  wchar_t row[512];
  const COORD start = {0, info.dwCursorPosition.Y};
  DWORD read = 0;
  const DWORD width = static_cast<DWORD>(info.dwSize.X) < 512 ? info.dwSize.X : 512;
  if (!unfinished && ReadConsoleOutputCharacterW(console, row, width, start, &read)) {
    for (DWORD i = 0; i < read && !unfinished; ++i) unfinished = row[i] != L' ';
  }
  DWORD written = 0;
  if (unfinished) WriteConsoleW(console, L"\r\n", 2, &written, nullptr);
}
