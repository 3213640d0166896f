#include "platform/command_output.h"

// The stream is binary, so that a Ctrl+Z does not end it as the run time's text mode would; the
// text mode's one other change, CR LF to LF, is made here.
char* ReadCommandOutput(char* piece, int size, FILE* stream) {
  int length = 0;
  while (length < size - 1) {
    int c = getc(stream);
    if (c == EOF) break;
    if (c == '\r') {
      const int next = getc(stream);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        ungetc(next, stream);
      }
    }
    piece[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (length == 0) return nullptr;
  piece[length] = '\0';
  return piece;
}
