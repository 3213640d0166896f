// What framepack-inspect tells of the pictures a pack's frames hold: their size, baseline or
// progressive, and how their colours are sampled.
#ifndef FRAMEPACK_FRAME_PACK_PACK_PICTURE_H_
#define FRAMEPACK_FRAME_PACK_PACK_PICTURE_H_

#include <string>
#include <vector>

#include "frame_pack/frame_pack.h"

// Returns the listing's line for the frames' picture: "picture: 240x240, baseline, 4:2:0" when
// every frame agrees; "picture: frames differ: 2 sizes, baseline, 4:2:0" and the like when they
// do not, each part the frames' own value or how they differ; "" for no frames.
std::string PictureLine(const std::vector<PackRecord>& records);

// Returns the JSON members "width", "height", "sampling" and "progressive" for the whole pack,
// each the frames' own value when every frame agrees and null otherwise, then ", ".
std::string PictureJsonMembers(const std::vector<PackRecord>& records);

#endif  // FRAMEPACK_FRAME_PACK_PACK_PICTURE_H_
