// The progress of packing, for a person watching: one line on standard error, rewritten in place.
#ifndef FRAMEPACK_SUPPORT_PROGRESS_H_
#define FRAMEPACK_SUPPORT_PROGRESS_H_

#include <cstdint>

// Shows "Packing frame number of count" on standard error when it is a terminal or console, at
// most a few times a second but always for the first and the last frame; returns nothing.
// Standard output never gets any of it.
void ShowPackingProgress(uint32_t number, uint32_t count);
// Blanks the progress line if one is shown, so that the next line starts on a clean one; returns
// nothing.
void ClearProgress();

#endif  // FRAMEPACK_SUPPORT_PROGRESS_H_
