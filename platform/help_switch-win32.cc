#include <cstring>

#include "platform/help_switch.h"

// Windows' own commands take /? for their usage.
bool IsHelpSwitch(const char* argument) {
  return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
         std::strcmp(argument, "/?") == 0;
}
