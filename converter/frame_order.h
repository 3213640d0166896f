// The order frames are packed in.
#ifndef FRAMEPACK_CONVERTER_FRAME_ORDER_H_
#define FRAMEPACK_CONVERTER_FRAME_ORDER_H_

#include <string>

// Names compare as the file system matches them: where it ignores case (Windows),
// "FRAME00050.JPG" is the file ffmpeg writes as frame00050.jpg, and so frame 50.

// Returns whether a comes before b when runs of digits compare by their numeric value, so that
// frame100000 follows frame99999; other bytes compare as unsigned (letters folded where case is
// ignored), and equal values fall back to the plain byte order.
bool FrameNameLess(const std::string& a, const std::string& b);
// Returns whether name is one that ffmpeg's frame pattern frame%05d.jpg makes: "frame", five
// digits or more (a sixth one never a leading zero), ".jpg".
bool IsFrameName(const std::string& name);
// Returns the number of the frame name (one IsFrameName takes), without its leading zeros: "50"
// for frame00050.jpg.
std::string FrameNumber(const std::string& name);
// Returns whether name is one that ffmpeg writes from the frame pattern without a number that has
// a place in the order: the pattern itself (options that make it write one file, -update 1 or
// -f mjpeg) or a negative number ("frame-00001.jpg", from timestamps before the start).
bool IsUnorderedFrameName(const std::string& name);

#endif  // FRAMEPACK_CONVERTER_FRAME_ORDER_H_
