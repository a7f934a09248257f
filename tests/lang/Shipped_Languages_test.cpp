// The language files shipped with the program, checked against English.lng:
// whatever English sets, every other shipped language sets too, in the same
// file format, with a flag picture beside it.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Text_Table.h"
#include "lang/Language_File.h"

namespace {

namespace fs = std::filesystem;
using namespace tessora;

const fs::path kShipped = fs::path(TESSORA_TEST_DATA) / ".." / ".." / "shipped" / "LANGUAGE";

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// index -> text of every line of the file that applies.
std::map<int, std::string> Entries(const fs::path& file) {
  std::map<int, std::string> entries;
  std::istringstream in(Lang_File_Text(Bytes(file)));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const Lang_Line parsed = Parse_Lang_Line(line, Text_Table::kSize);
    if (parsed.Applies) entries[parsed.Index] = parsed.Text;
  }
  return entries;
}

std::vector<fs::path> Translations() {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(kShipped))
    if (e.path().extension() == ".lng" && e.path().stem() != "English") files.push_back(e.path());
  return files;
}

bool Edge_Blank(const std::string& s, bool front) {
  return !s.empty() && (front ? s.front() : s.back()) == ' ';
}

bool Ends_In_Colon(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return !s.empty() && s.back() == ':';
}

TEST(Shipped_Languages, EveryLanguageSetsEveryTextEnglishSets) {
  const auto english = Entries(kShipped / "English.lng");
  ASSERT_GE(english.size(), 124u);
  const auto files = Translations();
  ASSERT_GE(files.size(), 5u) << "Italiano, Deutsch, Français, Español, Polski";
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const auto entries = Entries(file);
    std::string missing, unknown, blanks, colons, broken;
    for (const auto& [index, text] : english) {
      const auto it = entries.find(index);
      if (it == entries.end() || it->second.empty()) {
        missing += " " + std::to_string(index);
        continue;
      }
      // Texts joined to others (" : " after a caption, blanks around a
      // language name) keep English's outer blanks.
      if (Edge_Blank(it->second, true) != Edge_Blank(text, true) ||
          Edge_Blank(it->second, false) != Edge_Blank(text, false))
        blanks += " " + std::to_string(index);
      // A colon announces what the program puts after the text (a file, a
      // reason, a number, a language name).
      if (Ends_In_Colon(it->second) != Ends_In_Colon(text)) colons += " " + std::to_string(index);
      if (it->second.find("\xEF\xBF\xBD") != std::string::npos) broken += " " + std::to_string(index);
    }
    for (const auto& [index, text] : entries)
      if (!english.count(index)) unknown += " " + std::to_string(index);
    EXPECT_EQ(missing, "") << "texts English sets that this language lacks";
    EXPECT_EQ(unknown, "") << "indices English does not set (a typo in the index?)";
    EXPECT_EQ(blanks, "") << "leading or trailing blanks differ from English";
    EXPECT_EQ(colons, "") << "ends with a colon where English does not, or the other way round";
    EXPECT_EQ(broken, "") << "characters that did not decode";
  }
}

TEST(Shipped_Languages, SameFileFormatAndAFlagEach) {
  for (const fs::path& file : Translations()) {
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = Bytes(file);
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF") << "UTF-8 with byte-order mark";
    // CR LF line ends throughout: no LF without its CR.
    for (size_t i = bytes.find('\n'); i != std::string::npos; i = bytes.find('\n', i + 1))
      ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare line feed at byte " << i;
    fs::path flag = file;
    flag.replace_extension(".bmp");
    EXPECT_TRUE(fs::exists(flag));
    EXPECT_EQ(Bytes(flag).substr(0, 2), "BM");
  }
}

// French sets a no-break space before ! ? : ; so that a message box never
// wraps the sign onto a line of its own ("!!" and "?!" count as one sign). A
// sign at the very start of a text (the "?" joined after a language name) is
// left alone: no text starts with a blank.
TEST(Shipped_Languages, FrenchPutsANoBreakSpaceBeforeHighPunctuation) {
  const std::string nbsp = "\xC2\xA0";
  std::string missing;
  for (const auto& [index, text] : Entries(kShipped / "Fran\xC3\xA7" "ais.lng"))
    for (size_t i = 1; i < text.size(); ++i) {
      if (std::string("!?:;").find(text[i]) == std::string::npos) continue;
      const bool after_sign = std::string("!?:;").find(text[i - 1]) != std::string::npos;
      if (!after_sign && (i < 2 || text.compare(i - 2, 2, nbsp) != 0)) missing += " " + std::to_string(index);
    }
  EXPECT_EQ(missing, "") << "texts with an ordinary blank, or none, before ! ? : ;";
}

// The real loader, as the language page runs it: a shipped language replaces
// the English text wherever it sets one.
TEST(Shipped_Languages, LoadLanguageTakesTheShippedFile) {
  std::string name = "Deutsch";
  Text_Table table;
  Load_Language(table, kShipped.string(), name);
  EXPECT_EQ(name, "Deutsch");
  const auto entries = Entries(kShipped / "Deutsch.lng");
  for (const auto& [index, text] : entries) EXPECT_EQ(table[index], text) << index;
}

}  // namespace
