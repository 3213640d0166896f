// How a user of the system asks a command-line program for help.
#ifndef FRAMEPACK_PLATFORM_HELP_SWITCH_H_
#define FRAMEPACK_PLATFORM_HELP_SWITCH_H_

// Returns whether the argument asks for help: --help or -h, and on Windows /? too.
bool IsHelpSwitch(const char* argument);
// Returns the switches IsHelpSwitch takes, as the help text lists them.
const char* HelpSwitches();

#endif  // FRAMEPACK_PLATFORM_HELP_SWITCH_H_
