#include <cstring>

#include "platform/help_switch.h"

// /? is how Windows' own commands are asked.
bool IsHelpSwitch(const char* argument) {
  return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
         std::strcmp(argument, "/?") == 0;
}

const char* HelpSwitches() { return "--help, -h, /?"; }
