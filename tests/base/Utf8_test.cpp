#include <gtest/gtest.h>

#include <string>

#include "base/Text_Fold.h"
#include "base/Utf8.h"

using namespace tessora;

// One decoder for every reader of UTF-8: what it accepts, what becomes U+FFFD.
TEST(Utf8, DecodesWellFormedSequencesOnly) {
  struct Case {
    const char* bytes;
    size_t length;  // of the sequence at 0; 0: none
    char32_t cp;
  };
  const Case cases[] = {
      {"A", 1, U'A'},
      {"\xC3\xA9", 2, 0xE9},
      {"\xE4\xB8\xAD", 3, 0x4E2D},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\x80", 0, 0},                // a stray continuation byte
      {"\xC0\xAF", 0, 0},            // overlong "/"
      {"\xE0\x80\xAF", 0, 0},        // overlong
      {"\xED\xA0\x80", 0, 0},        // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},    // beyond U+10FFFF
      {"\xE4\xB8", 0, 0},            // cut off
      {"\xC3(", 0, 0},               // not followed by a continuation byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    char32_t cp = 0;
    EXPECT_EQ(Utf8_Decode(c.bytes, 0, cp), c.length);
    if (c.length) {
      EXPECT_EQ(cp, c.cp);
    }
    EXPECT_EQ(Is_Valid_Utf8(c.bytes), c.length != 0);
  }
  EXPECT_EQ(Utf8_Replacing_Malformed("ok \xC3\xA9 \xC0\xAF \xE4\xB8"),
            "ok \xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(Code_Points("a\xED\xA0\x80"), (std::u32string{U'a', 0xFFFD, 0xFFFD, 0xFFFD}));
  std::string out;
  for (char32_t c : {char32_t{0x41}, char32_t{0xE9}, char32_t{0x4E2D}, char32_t{0x1F600}}) Append_Utf8(out, c);
  EXPECT_EQ(out, "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
}
