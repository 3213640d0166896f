/*
 * Prints the help text and the version to standard output with printf. The help fills its
 * placeholders in order from the path separator, the help switches and the literal --version, each
 * switch padded to 14 columns.
 */
#include "converter/help.h"

#include <cstdio>

#include "platform/help_switch.h"
#include "platform/path_spelling.h"
#include "support/version.h"

void PrintHelp() {
  // The %c in lib%cffmpeg.exe takes PathSeparator(), so the shown path uses the platform's own
  // separator: lib\ffmpeg.exe where that is a backslash.
  printf(
      "args: InputVideo OutputVideo Options\n"
      "\n"
      "Converts InputVideo into the frame pack OutputVideo, every frame a JPEG image.\n"
      "\n"
      "  InputVideo   the video to convert\n"
      "  OutputVideo  the frame pack to write: created, or emptied first; a file there that is\n"
      "               no frame pack is kept and refused (remove it first to replace it)\n"
      "  Options      handed to ffmpeg as they are, one word each; without any, -q:v 1\n"
      "\n"
      "ffmpeg runs as lib%cffmpeg.exe below the working folder and writes the frames into the\n"
      "scratch folder lib/temp, which framepack clears before and removes after a conversion.\n"
      "\n"
      "Exit status: 0 after a completed conversion, 1 otherwise.\n"
      "\n"
      "  %-14s print this text\n"
      "  %-14s print the version\n",
      PathSeparator(), HelpSwitches(), "--version");
}

// kVersion follows the program name, so a version string of 1.2 prints "framepack 1.2".
void PrintVersion() { printf("framepack %s\n", kVersion); }
