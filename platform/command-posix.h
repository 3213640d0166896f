// What the POSIX build adds to platform/command.h: the command's process group for job control.
#ifndef FRAMEPACK_PLATFORM_COMMAND_POSIX_H_
#define FRAMEPACK_PLATFORM_COMMAND_POSIX_H_

// Sends signal_number to the process group of the running command, if one runs; returns nothing.
// Safe in a signal handler.
void SignalCommand(int signal_number);

#endif  // FRAMEPACK_PLATFORM_COMMAND_POSIX_H_
