/*
 * Runs a text-to-integer conversion over a table of decimal and hexadecimal texts; a text that is
 * not wholly a number within int32_t must give back the caller's fallback.
 */
#include <gtest/gtest.h>

#include "base/Text_To_Int.h"

using tessora::Text_To_Int;

struct Conversion {
  const char* text;
  int32_t expected;
};

TEST(Text_To_Int, TableOfTexts) {
  const Conversion cases[] = {
      {"0", 0},           {"255", 255},        {"  12", 12},         {"+7", 7},
      {"-1", -1},         {"$FF", 255},        {"$ff", 255},         {"x1A", 26},
      {"X1a", 26},        {"0x10", 16},        {"0X10", 16},         {"-$10", -16},
      {"2147483647", 2147483647},              {"-2147483648", INT32_MIN},
      {"$7FFFFFFF", 2147483647},
      // everything below gives the fallback
      {"", -99},          {" ", -99},          {"12 ", -99},         {"1.5", -99},
      {"abc", -99},       {"12a", -99},        {"2147483648", -99},  {"-2147483649", -99},
      {"$", -99},         {"0x", -99},         {"$FFFFFFFF", -99},   {"+", -99},
      {"- 1", -99},       {"\t1", -99},        {"1e3", -99},         {"$G1", -99},
  };
  // No valid row expects -99, so a refused text cannot pass for a converted one.
  for (const auto& c : cases) EXPECT_EQ(Text_To_Int(c.text, -99), c.expected) << "text: \"" << c.text << "\"";
}
