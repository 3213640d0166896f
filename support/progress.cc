#include "support/progress.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

// More often than this the line would only flicker, and cost the packing its time.
constexpr Clock::duration kInterval = std::chrono::milliseconds(250);

enum class Terminal { kUnknown, kYes, kNo };
Terminal g_terminal = Terminal::kUnknown;
Clock::time_point g_last_shown;
size_t g_shown_width = 0;  // of the line on the screen, 0 for none

}  // namespace

void ShowPackingProgress(uint32_t number, uint32_t count) {
  if (g_terminal == Terminal::kUnknown) {
    g_terminal = StandardErrorIsTerminal() ? Terminal::kYes : Terminal::kNo;
  }
  if (g_terminal == Terminal::kNo) return;
  const Clock::time_point now = Clock::now();
  if (number != 1 && number != count && now - g_last_shown < kInterval) return;
  g_last_shown = now;
  char line[64];
  const int length = snprintf(line, sizeof line, "\rPacking frame %u of %u",
                              static_cast<unsigned>(number), static_cast<unsigned>(count));
  if (length <= 0) return;
  // Whatever standard output holds belongs before the line, on a terminal they may share.
  if (g_shown_width == 0) fflush(stdout);
  fputs(line, stderr);
  fflush(stderr);
  // The numbers only grow, so each line covers the one before.
  g_shown_width = static_cast<size_t>(length) - 1;
}

void ClearProgress() {
  if (g_shown_width == 0) return;
  char blank[64];
  memset(blank, ' ', sizeof blank);
  fputc('\r', stderr);
  fwrite(blank, 1, g_shown_width, stderr);
  fputc('\r', stderr);
  fflush(stderr);
  g_shown_width = 0;
}
