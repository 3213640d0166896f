#include "platform/file_names.h"

// NTFS and FAT match names as Windows does, without regard to case.
bool NamesIgnoreCase() { return true; }
