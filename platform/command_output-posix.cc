#include "platform/command_output.h"

// The stream that StartCommand returns here drops the CR before an LF itself.
char* ReadCommandOutput(char* piece, int size, FILE* stream) { return fgets(piece, size, stream); }
