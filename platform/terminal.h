// Whether a person is watching standard error.
#ifndef FRAMEPACK_PLATFORM_TERMINAL_H_
#define FRAMEPACK_PLATFORM_TERMINAL_H_

// Returns whether standard error is a terminal (POSIX) or a console (Windows), not a file or pipe.
bool StandardErrorIsTerminal();

#endif  // FRAMEPACK_PLATFORM_TERMINAL_H_
