// How a user asks a command for its usage on each system.
#ifndef FRAMEPACK_PLATFORM_HELP_SWITCH_H_
#define FRAMEPACK_PLATFORM_HELP_SWITCH_H_

// Returns whether argument asks for the usage: --help or -h, and on Windows also /?.
bool IsHelpSwitch(const char* argument);

#endif  // FRAMEPACK_PLATFORM_HELP_SWITCH_H_
