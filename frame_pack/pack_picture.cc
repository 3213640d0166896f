/*
 * Turns the JPEG pictures of a pack's records into one listing line and into JSON members.
 * ValuesOf gathers each kind of value into a set, so a set's size is how many distinct values the
 * frames have. PictureLine and PictureJsonMembers then show the value itself where its set holds
 * exactly one, and otherwise say how the frames differ or give null.
 */
#include "frame_pack/pack_picture.h"

#include <set>
#include <utility>

namespace {

// The distinct values the frames' pictures have, each kind in a set of its own.
struct PictureValues {
  std::set<uint16_t> widths;
  std::set<uint16_t> heights;
  // Width and height are paired for the listing; frames of 320x240 and 320x480 give two sizes,
  // while the JSON still shows width 320 from the widths set.
  std::set<std::pair<uint16_t, uint16_t>> sizes;
  std::set<bool> progressive;
  std::set<std::string> samplings;
};

// Returns the distinct values of the records' pictures.
PictureValues ValuesOf(const std::vector<PackRecord>& records) {
  PictureValues values;
  for (const PackRecord& record : records) {
    const JpegPicture& picture = record.picture;
    values.widths.insert(picture.width);
    values.heights.insert(picture.height);
    values.sizes.insert({picture.width, picture.height});
    values.progressive.insert(picture.progressive);
    values.samplings.insert(JpegSampling(picture));
  }
  return values;
}

const char* Mode(bool progressive) { return progressive ? "progressive" : "baseline"; }

}  // namespace

std::string PictureLine(const std::vector<PackRecord>& records) {
  // Needed because sizes.begin() is dereferenced below, and with no records the set is empty.
  if (records.empty()) return "";
  const PictureValues values = ValuesOf(records);
  const bool agree =
      values.sizes.size() == 1 && values.progressive.size() == 1 && values.samplings.size() == 1;
  // The first, and smallest, pair; it is only shown when it is the only size.
  const auto [width, height] = *values.sizes.begin();
  const std::string size = values.sizes.size() == 1
                               ? std::to_string(width) + "x" + std::to_string(height)
                               : std::to_string(values.sizes.size()) + " sizes";
  const std::string mode = values.progressive.size() == 1 ? Mode(*values.progressive.begin())
                                                          : "baseline and progressive";
  const std::string sampling = values.samplings.size() == 1
                                   ? *values.samplings.begin()
                                   : std::to_string(values.samplings.size()) + " samplings";
  // Frames of 320x240 and 64x48, both baseline 4:2:0, give "picture: frames differ: 2 sizes,
  // baseline, 4:2:0" and a newline.
  return std::string("picture: ") + (agree ? "" : "frames differ: ") + size + ", " + mode + ", " +
         sampling + "\n";
}

// With no records every set is empty, so each member comes out null.
std::string PictureJsonMembers(const std::vector<PackRecord>& records) {
  const PictureValues values = ValuesOf(records);
  // Takes any of the sets and a formatter for its single value; a set of zero or several values
  // gives null.
  auto shared = [](const auto& set, auto text) {
    return set.size() == 1 ? text(*set.begin()) : std::string("null");
  };
  const auto number = [](uint16_t value) { return std::to_string(value); };
  // The output ends in ", " so the caller can add members after it, e.g. "width": 320, "height":
  // null, "sampling": "4:2:0", "progressive": false, .
  return "\"width\": " + shared(values.widths, number) +
         ", \"height\": " + shared(values.heights, number) + ", \"sampling\": " +
         shared(values.samplings, [](const std::string& s) { return "\"" + s + "\""; }) +
         ", \"progressive\": " +
         shared(values.progressive,
                [](bool progressive) { return std::string(progressive ? "true" : "false"); }) +
         ", ";
}
