// The edit distance behind "did you mean".

#include <gtest/gtest.h>

#include "cli/Closest_Names.h"

namespace tessora::test {
namespace {

TEST(Closest_Names, DistanceCountsEditsAndSwapsAsOneEach) {
  struct Case {
    const char* a;
    const char* b;
    size_t distance;
  };
  const Case cases[] = {
      {"import", "import", 0}, {"imprt", "import", 1},   {"improt", "import", 1},  // a swap is one edit
      {"", "json", 4},         {"json", "", 4},          {"EIP.IP", "eip.ip", 0},   // letter case counts nothing
      {"ca", "abc", 3},        {"kitten", "sitting", 3}, {"--jsn", "--json", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Edit_Distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
}

TEST(Closest_Names, AllNamesAtTheSmallestDistanceWithinReach) {
  const std::vector<std::string> known = {"eip.ip", "mb.ip", "eip.in", "eip.mask", "folder"};
  EXPECT_EQ(Closest_Names("eip.ipp", known), std::vector<std::string>{"eip.ip"});
  EXPECT_EQ(Closest_Names("eip.i", known), (std::vector<std::string>{"eip.ip", "eip.in"}));
  EXPECT_EQ(Closest_Names("FOLDER", known), std::vector<std::string>{"folder"});
  EXPECT_TRUE(Closest_Names("folder", known).empty());  // known as it is
  EXPECT_TRUE(Closest_Names("colour", known).empty());  // nothing near
  EXPECT_EQ(Quoted_Names({"a", "b"}), "\"a\", \"b\"");
}

}  // namespace
}  // namespace tessora::test
