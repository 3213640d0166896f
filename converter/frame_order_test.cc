/*
 * Checks frame ordering and name matching against fixed cases: digit runs compare by value, only
 * names ffmpeg's pattern writes count as frames or unordered frames, and numbers lose their
 * padding. Cases that differ only by letter case expect whatever NamesIgnoreCase reports, so the
 * tests hold whether or not the file system folds case.
 */
#include "converter/frame_order.h"

#include "platform/file_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

TEST(FrameNameLess, OrdersDigitRunsByValue) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  };
  // Digit runs compare by length after their leading zeros, then by bytes: 99999 has five digits
  // to 100000's six, so it comes first. f01 against f1 finds both values 1 and both names ending
  // together, so the plain byte order decides, '0' before '1'.
  const Case cases[] = {
      {"frame00001.jpg", "frame00002.jpg", true},
      {"frame00002.jpg", "frame00001.jpg", false},
      {"frame99999.jpg", "frame100000.jpg", true},
      {"frame100000.jpg", "frame99999.jpg", false},
      {"frame9.jpg", "frame10.jpg", true},
      {"frame00010.jpg", "frame00010.jpg", false},
      {"frame00001.jpg", "notes.txt", true},
      {"a", "ab", true},
      {"ab", "a", false},
      {"x1y2", "x1y10", true},
      {"frame\xe9.jpg", "frame~.jpg", false},  // bytes compare unsigned
      {"f01", "f1", true},                     // equal values: plain byte order decides
      {"f1", "f01", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FrameNameLess(c.a, c.b), c.less) << c.a << " < " << c.b;
  }
}

TEST(FrameNameLess, SortsFrameNamesIntoFrameOrder) {
  // Whole paths with mixed separators: the common prefix ties byte by byte, and the numbers alone
  // decide.
  std::vector<std::string> names = {"lib/temp\\frame100001.jpg", "lib/temp\\frame99999.jpg",
                                    "lib/temp\\frame00001.jpg", "lib/temp\\frame100000.jpg",
                                    "lib/temp\\frame00010.jpg"};
  std::sort(names.begin(), names.end(), FrameNameLess);
  EXPECT_EQ(names,
            std::vector<std::string>({"lib/temp\\frame00001.jpg", "lib/temp\\frame00010.jpg",
                                      "lib/temp\\frame99999.jpg", "lib/temp\\frame100000.jpg",
                                      "lib/temp\\frame100001.jpg"}));
}

TEST(IsUnorderedFrameName, TakesThePatternItselfAndNegativeNumbers) {
  for (const char* name : {"frame%05d.jpg", "frame-00001.jpg", "frame-1.jpg", "frame-123456.jpg"}) {
    EXPECT_TRUE(IsUnorderedFrameName(name)) << name;
  }
  // frame-.jpg lacks the one digit frame- needs; frame%d.jpg is not the pattern's length; a
  // trailing .part or ~ moves the .jpg suffix off the end.
  for (const char* name :
       {"frame00001.jpg", "frame-.jpg", "frame-0001a.jpg", "frame-00001.jpg.part", "frame%05d.jpg~",
        "frame%d.jpg", "Thumbs.db", ""}) {
    EXPECT_FALSE(IsUnorderedFrameName(name)) << name;
  }
  for (const char* name : {"Frame%05d.jpg", "FRAME-00001.JPG"}) {
    EXPECT_EQ(IsUnorderedFrameName(name), NamesIgnoreCase()) << name;
  }
}

TEST(IsFrameName, TakesOnlyNamesTheFramePatternMakes) {
  // frame00000.jpg passes, since five digits may all be zero.
  for (const char* name : {"frame00001.jpg", "frame00000.jpg", "frame99999.jpg", "frame100000.jpg",
                           "frame2147483647.jpg"}) {
    EXPECT_TRUE(IsFrameName(name)) << name;
  }
  // frame000001.jpg fails on a sixth digit that is a leading zero; frame0001.jpg and FRAME0001.JPG
  // fail on having only four digits.
  for (const char* name :
       {"Thumbs.db", "desktop.ini", "frame00001.jpg.part", ".frame00001.jpg", "frame0001.jpg",
        "frame000001.jpg", "FRAME0001.JPG", "frame0000a.jpg", "frame-0001.jpg", "frame 00001.jpg",
        "frame00001.jpeg", "frame.jpg", "xframe00001.jpg", "frame00001.jpg~", ""}) {
    EXPECT_FALSE(IsFrameName(name)) << name;
  }
  // As the file system matches them: on Windows ffmpeg's frame00001.jpg may be this very file.
  for (const char* name : {"FRAME00001.JPG", "frame00001.JPG", "Frame100000.Jpg"}) {
    EXPECT_EQ(IsFrameName(name), NamesIgnoreCase()) << name;
  }
}

TEST(FrameNumber, IsTheNumberWithoutItsPadding) {
  // The zero stripping stops one digit short of the end, so frame00000.jpg yields 0.
  const std::pair<const char*, const char*> cases[] = {{"frame00050.jpg", "50"},
                                                       {"frame00000.jpg", "0"},
                                                       {"frame123456.jpg", "123456"},
                                                       {"FRAME00007.JPG", "7"}};
  for (const auto& [name, number] : cases) EXPECT_EQ(FrameNumber(name), number) << name;
}

TEST(FrameNameLess, FoldsCaseWhereTheFileSystemDoes) {
  std::vector<std::string> names = {"frame00003.jpg", "FRAME00002.JPG", "frame00001.jpg"};
  std::sort(names.begin(), names.end(), FrameNameLess);
  // Without folding, F (0x46) sorts below f (0x66), so the capital name leads whatever its number.
  if (NamesIgnoreCase()) {
    EXPECT_EQ(names,
              std::vector<std::string>({"frame00001.jpg", "FRAME00002.JPG", "frame00003.jpg"}));
  } else {
    EXPECT_EQ(names,
              std::vector<std::string>({"FRAME00002.JPG", "frame00001.jpg", "frame00003.jpg"}));
  }
}
