/*
 * Tells callers that POSIX file names match with case counted.
 */
#include "platform/file_names.h"

bool NamesIgnoreCase() { return false; }
