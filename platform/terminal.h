// Whether a person is watching standard error, and what is on the line there.
#ifndef FRAMEPACK_PLATFORM_TERMINAL_H_
#define FRAMEPACK_PLATFORM_TERMINAL_H_

// Returns whether standard error is a terminal (POSIX) or a console (Windows), not a file or pipe.
bool StandardErrorIsTerminal();
// Ends or clears the line that another program (ffmpeg's progress, the terminal's own ^C) may have
// left unfinished on the terminal or console of standard error, so that the next line shown
// starts a line of its own; returns nothing. A POSIX terminal clears it, a Windows console keeps
// it and moves to the next line. Standard error that is no terminal gets nothing.
void StartFreshLine();

#endif  // FRAMEPACK_PLATFORM_TERMINAL_H_
