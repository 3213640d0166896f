// What framepack says of itself when asked.
#ifndef FRAMEPACK_CONVERTER_HELP_H_
#define FRAMEPACK_CONVERTER_HELP_H_

// Prints the usage line and what the arguments, lib/ and the exit status are; returns nothing.
void PrintHelp();
// Prints "framepack VERSION"; returns nothing.
void PrintVersion();

#endif  // FRAMEPACK_CONVERTER_HELP_H_
