/*
 * Recognizes the usage switches --help and -h by exact, case-sensitive match.
 */
#include <cstring>

#include "platform/help_switch.h"

bool IsHelpSwitch(const char* argument) {
  return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}
