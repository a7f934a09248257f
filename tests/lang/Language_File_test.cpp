#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "base/Workspace_State.h"
#include "lang/Lang_Temp_Folder.h"
#include "lang/Language_File.h"

using tessora::Builtin_Text;
using tessora::Lang_File_Text;
using tessora::Text_Table;
using tessora::Workspace_State;
using tessora::testing::Lang_Temp_Folder;

namespace {

const std::string kBom = "\xEF\xBB\xBF";
const std::string kShipped = std::string(TESSORA_TEST_DATA) + "/../../shipped/LANGUAGE";

Text_Table Filled() {
  Text_Table t;
  Fill_Text_Table(t);
  return t;
}

// Every entry of the table against the built-in texts with the expected changes.
::testing::AssertionResult Table_Is(const Text_Table& t, const std::map<int, std::string>& changes) {
  if (t.Text_Count() != Text_Table::kSize) return ::testing::AssertionFailure() << "Text_Count " << t.Text_Count();
  for (int i = 0; i < Text_Table::kSize; ++i) {
    auto c = changes.find(i);
    const std::string expected = c != changes.end() ? c->second : Builtin_Text(i);
    if (t[i] != expected)
      return ::testing::AssertionFailure() << "entry " << i << " is \"" << t[i] << "\", expected \"" << expected << "\"";
  }
  return ::testing::AssertionSuccess();
}

std::string Read_Bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(Builtin_Texts, VisibleTextsKeepTheirExactBlanks) {
  const Text_Table t = Filled();
  EXPECT_EQ(t.Text_Count(), 2500);
  const std::map<int, std::string> spot = {
      {0, "Begin"},
      {9, "None Configuration Opened "},
      {11, "Opened Configuration of the Converter : "},
      {202, "List of Avaliable Configurations"},
      {304, "Selected Language : "},
      {305, "Page "},
      {306, " / "},
      {316, "Do you want to change the Language from "},
      {317, " to "},
      {318, "?"},
      {404, " EtherNet/IP "},
      {458, "Error EtherNet/IP!! Number Byte Input must be between 0 and "},
      {499, " Modbus TCP Slave "},
      {504, "Error Modbus TCP Slave!! Port must be between 0 and 65535, and different from 10000 and 44818"},
      {1700, "Update Firmware from Etherner (UDP)"},
      {1701, "Insert the IP Address of "},
      {1715, "Device not found in network"},
      // fillers, also at the ends and inside the visible blocks
      {4, " "}, {21, " "}, {111, " "}, {319, " "}, {411, " "}, {1999, " "}, {2499, " "},
  };
  for (const auto& [i, text] : spot) EXPECT_EQ(t[i], text) << "entry " << i;

  int non_filler = 0;
  // The program's own additions sit in the ranges lang/Builtin_Texts.cpp lists; the rest are the windows' 124 texts.
  for (int i = 0; i < Text_Table::kSize; ++i) {
    const bool added = (i >= 1716 && i <= 1799) || (i >= 1803 && i <= 1899) || (i >= 1919 && i <= 1999) ||
                       (i >= 2030 && i <= 2099) || (i >= 2120 && i <= 2199) || i >= 2409;
    non_filler += !added && t[i] != " ";
  }
  EXPECT_EQ(non_filler, 124);

  EXPECT_EQ(t[-1], "");
  EXPECT_EQ(t[2500], "");
}

TEST(Builtin_Texts, FillRestoresEveryEntry) {
  Text_Table t = Filled();
  t.Set(12, "changed");
  t.Set(2499, "changed");
  Fill_Text_Table(t);
  EXPECT_TRUE(Table_Is(t, {}));
}

// One language file per case, written as UTF-8 with BOM and CR LF; the whole
// table is compared, so a line that touches a wrong entry shows up too.
TEST(Lang_File, LineRules) {
  struct Case {
    const char* lines;
    std::map<int, std::string> changes;
  };
  const Case cases[] = {
      {"STR12 = Info", {{12, "Info"}}},
      {"STR0 = Zero", {{0, "Zero"}}},
      {"STR2499 = Last", {{2499, "Last"}}},
      // the character in front of "=" never belongs to the index
      {"STR12= Info", {{1, "Info"}}},
      {"STR102= Dieci", {{10, "Dieci"}}},
      {"STR5= Five", {}},
      {"STR12\xC3\xA9= Info", {{12, "Info"}}},  // a two-byte character in front of "="
      {"STR=Info", {}},
      // blanks and tabs around, blanks behind STR
      {"STR   12 = Info", {{12, "Info"}}},
      {"\tSTR12 = Info\t ", {{12, "Info"}}},
      {"   STR12   =   Info   ", {{12, "Info"}}},
      {"STR12 = Info\x01", {{12, "Info"}}},
      // not a text line
      {"str12 = Info", {}},
      {"xSTR12 = Info", {}},
      {"; STR12 = Info", {}},
      {"STR12 Info", {}},
      {"", {}},
      // indices out of range or not decimal
      {"STR2500 = x", {}},
      {"STR-1 = x", {}},
      {"STRabc = x", {}},
      {"STR12a = x", {}},
      {"STR1 2 = x", {}},
      {"STR$C = x", {}},
      {"STR99999999999999999999 = x", {}},
      {"STR+12 = Plus", {{12, "Plus"}}},
      // the value is everything behind the first "="
      {"STR12 = a=b = c", {{12, "a=b = c"}}},
      {"STR12 = Info   /#/ a note", {{12, "Info"}}},
      {"STR12 = Info /#/ one /#/ two", {{12, "Info"}}},
      {"STR12 = /#/ only a note", {}},
      {"STR12 =", {}},
      {"STR12 =    \t", {}},
      // pilcrows protect blanks
      {"STR9 = \xC2\xB6None Configuration Opened \xC2\xB6", {{9, "None Configuration Opened "}}},
      {"STR12 = \xC2\xB6  both  \xC2\xB6 tail", {{12, "  both  "}}},
      {"STR12 = \xC2\xB6Info", {{12, "Info"}}},
      {"STR12 = In\xC2\xB6" "fo", {{12, "In"}}},
      {"STR12 = \xC2\xB6\xC2\xB6", {{12, ""}}},
      {"STR12 = \xC2\xB6", {{12, ""}}},
      {"STR12 = \xC2\xB6 x \xC2\xB6 /#/ note", {{12, " x "}}},
      {"STR12 = \xC2\xB6 a /#/ b\xC2\xB6", {{12, " a"}}},
      // several lines: the last one wins, an empty value does not reset
      {"STR12 = First\r\nSTR12 = Second", {{12, "Second"}}},
      {"STR12 = First\r\nSTR12 =  ", {{12, "First"}}},
      {"STR12 = First\r\nSTR12 = /#/ note", {{12, "First"}}},
      {"STR12 = First\r\nSTR12 = \xC2\xB6\xC2\xB6", {{12, ""}}},
      {"[Header]\r\nSTR12 = Twelve\r\nbroken line\r\nSTR13 = Thirteen", {{12, "Twelve"}, {13, "Thirteen"}}},
  };
  Lang_Temp_Folder dir;
  int n = 0;
  for (const auto& c : cases) {
    const std::string file = dir.Write("case" + std::to_string(n++) + ".lng", kBom + c.lines + "\r\n");
    Text_Table t = Filled();
    Load_Lang_File(t, file);
    EXPECT_TRUE(Table_Is(t, c.changes)) << "lines: \"" << c.lines << "\"";
  }
}

TEST(Lang_File, OverlaysTheCurrentTextsNotTheBuiltInOnes) {
  Lang_Temp_Folder dir;
  Text_Table t = Filled();
  t.Set(13, "kept");
  Load_Lang_File(t, dir.Write("a.lng", "STR12 = Info\r\n"));
  EXPECT_TRUE(Table_Is(t, {{12, "Info"}, {13, "kept"}}));
}

// UTF-8 without a mark (what editors on this system write) gives the table of the marked files.
TEST(Lang_File, ByteOrderMarksGiveTheSameTable) {
  const std::map<int, std::string> expected = {
      {9, "Nessuna configurazione aperta "},
      {12, "Informazioni: \xC3\xA8 \xE2\x82\xAC \xC3\xBC \xC3\xB1 \xC3\x9F \xCE\xA9 \xD0\x96 \xF0\x9F\x98\x80"},
      {302, "Lingua"},
      {1701, "Inserire l'indirizzo IP di "},
  };
  for (const char* name :
       {"sample_utf8_bom.lng", "sample_utf16le_bom.lng", "sample_utf16be_bom.lng", "sample_utf8_no_bom.lng"}) {
    Text_Table t = Filled();
    Load_Lang_File(t, std::string(TESSORA_TEST_DATA) + "/lang/" + name);
    EXPECT_TRUE(Table_Is(t, expected)) << name;
  }
}

TEST(Lang_File, WithoutMarkTheBytesAreWindows1252) {
  Text_Table t = Filled();
  Load_Lang_File(t, std::string(TESSORA_TEST_DATA) + "/lang/sample_cp1252.lng");
  // 0x80 euro sign, 0xE8 e grave, 0xB6 pilcrow, 0x81 unassigned -> U+0081
  EXPECT_TRUE(Table_Is(t, {{12, "Prezzo \xE2\x82\xAC 5, perch\xC3\xA8"}, {9, "Nessuna \xC2\x81 "}}));
}

TEST(Lang_File, DecodingGivesValidUtf8) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {kBom, ""},
      {"\x80\x8D\x8F\x90\x9D\x9F\xA0\xFF", "\xE2\x82\xAC\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D\xC5\xB8\xC2\xA0\xC3\xBF"},
      {"\xEF\xBB", "\xC3\xAF\xC2\xBB"},  // half a mark is Windows-1252 text
      {kBom + "a\xFF" "b\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {kBom + "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
      {kBom + "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong form
      {std::string("\xFF\xFE" "A\0\x00\xD8", 6), "A\xEF\xBF\xBD"},           // a lone high surrogate
      {std::string("\xFE\xFF\0A\xDC\x00", 6), "A\xEF\xBF\xBD"},              // a lone low surrogate
      {std::string("\xFF\xFE" "A\0B", 5), "A\xEF\xBF\xBD"},                  // an odd trailing byte
      {std::string("\xFF\xFE" "=\0\0\0", 6), std::string("=\0", 2)},
      // Without a mark: valid UTF-8 beyond ASCII is UTF-8; anything else is Windows-1252.
      {"\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9", "\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9"},
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"plain ASCII", "plain ASCII"},
      {"\xC3\xA9 \xE8", "\xC3\x83\xC2\xA9 \xC3\xA8"},  // one byte that is no UTF-8 decides for all
      {"perch\xE8", "perch\xC3\xA8"},
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                     // an overlong form is no UTF-8
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},  // nor is an encoded surrogate
      {"\xC3", "\xC3\x83"},                                 // nor a sequence cut short
  };
  for (const auto& c : cases) EXPECT_EQ(Lang_File_Text(c.bytes), c.text) << "bytes: " << ::testing::PrintToString(c.bytes);
}

TEST(Lang_File, LineEnds) {
  const std::map<int, std::string> expected = {{12, "A"}, {13, "B"}, {14, "C"}};
  Lang_Temp_Folder dir;
  for (const char* body : {"STR12 = A\r\nSTR13 = B\r\nSTR14 = C\r\n", "STR12 = A\nSTR13 = B\nSTR14 = C",
                           "STR12 = A\rSTR13 = B\rSTR14 = C\r", "STR12 = A\r\rSTR13 = B\n\r\nSTR14 = C"}) {
    Text_Table t = Filled();
    Load_Lang_File(t, dir.Write("ends.lng", body));
    EXPECT_TRUE(Table_Is(t, expected)) << ::testing::PrintToString(std::string(body));
  }
}

TEST(Lang_File, UnreadableOrMissingFileChangesNothing) {
  Lang_Temp_Folder dir;
  std::filesystem::create_directory(dir.File("Folder.lng"));
  Text_Table t = Filled();
  t.Set(12, "kept");
  Load_Lang_File(t, dir.File("Folder.lng"));
  Load_Lang_File(t, dir.File("Missing.lng"));
  // A 3 GB file chosen in the settings once ended the program at start
  // (std::bad_alloc): it is refused before any of it is read.
  {
    std::ofstream(dir.File("Huge.lng")) << "STR12 = not taken\n";
    std::filesystem::resize_file(dir.File("Huge.lng"), 3ull << 30);  // sparse: no disk space used
  }
  Load_Lang_File(t, dir.File("Huge.lng"));
  EXPECT_TRUE(Table_Is(t, {{12, "kept"}}));
}

// Loading a file is reading it and applying the entries Lang_File_Entries
// gives, in file order (the fuzz target checks those entries for any bytes):
// the whole table, for every language-file seed of the fuzz corpus and every
// shipped language.
TEST(Lang_File, LoadingAppliesTheFileEntriesInOrder) {
  std::vector<std::filesystem::path> files;
  for (const char* folder : {"/../../fuzz/corpus/lang", "/../../shipped/LANGUAGE"})
    for (const auto& e : std::filesystem::directory_iterator(std::string(TESSORA_TEST_DATA) + folder))
      if (e.is_regular_file() && e.path().extension() != ".bmp") files.push_back(e.path());
  ASSERT_GE(files.size(), 8u);
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::map<int, std::string> changes;
    for (const auto& entry : tessora::Lang_File_Entries(Read_Bytes(file.string()), Text_Table::kSize))
      changes[entry.Index] = entry.Text;
    Text_Table t = Filled();
    Load_Lang_File(t, file.string());
    EXPECT_TRUE(Table_Is(t, changes));
  }
}

class Load_Language_Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ws.Language_Path = dir.Path() + "/LANGUAGE";
    std::filesystem::create_directory(ws.Language_Path);
  }
  void Lang_File(const std::string& name, const std::string& body) { dir.Write("LANGUAGE/" + name, kBom + body); }
  Text_Table Load(const std::string& name) {
    ws.Language_Name = name;
    Text_Table t;
    Load_Language(t, ws.Language_Path, ws.Language_Name);
    return t;
  }

  Lang_Temp_Folder dir;
  Workspace_State ws;
};

TEST_F(Load_Language_Test, EachLoadStartsFromTheBuiltInTexts) {
  Lang_File("Deutsch.lng", "STR50 = F\xC3\xBC" "nfzig\r\nSTR12 = Information DE\r\n");
  Lang_File("Italiano.lng", "STR12 = Informazioni\r\n");

  Text_Table t;
  ws.Language_Name = "Deutsch";
  Load_Language(t, ws.Language_Path, ws.Language_Name);
  EXPECT_TRUE(Table_Is(t, {{50, "F\xC3\xBCnfzig"}, {12, "Information DE"}}));
  EXPECT_EQ(ws.Language_Name, "Deutsch");

  ws.Language_Name = "Italiano";
  Load_Language(t, ws.Language_Path, ws.Language_Name);  // the same table: entry 50 is English again
  EXPECT_TRUE(Table_Is(t, {{12, "Informazioni"}}));
  EXPECT_EQ(ws.Language_Name, "Italiano");
}

TEST_F(Load_Language_Test, MissingLanguageFallsBackToEnglish) {
  EXPECT_TRUE(Table_Is(Load("Klingon"), {}));
  EXPECT_EQ(ws.Language_Name, "English");
  EXPECT_TRUE(Table_Is(Load("English"), {}));  // no English.lng: built-in texts
  EXPECT_EQ(ws.Language_Name, "English");

  Lang_File("English.lng", "STR12 = About\r\n");
  EXPECT_TRUE(Table_Is(Load("Klingon"), {{12, "About"}}));
  EXPECT_EQ(ws.Language_Name, "English");
}

TEST_F(Load_Language_Test, NameCannotReachOutsideTheFolder) {
  dir.Write("Outside.lng", "STR12 = outside\r\n");
  Lang_File("English.lng", "STR12 = About\r\n");
  for (const char* name : {"../Outside", "/Outside", "sub/../../Outside"}) {
    EXPECT_TRUE(Table_Is(Load(name), {{12, "About"}})) << name;
    EXPECT_EQ(ws.Language_Name, "English") << name;
  }
}

TEST_F(Load_Language_Test, AFolderNamedLikeALanguageIsNoLanguage) {
  std::filesystem::create_directory(ws.Language_Path + "/Folder.lng");
  EXPECT_TRUE(Table_Is(Load("Folder"), {}));
  EXPECT_EQ(ws.Language_Name, "English");
}

// The shipped English file states the built-in texts: loading it changes nothing.
TEST(Shipped_Languages, EnglishFileEqualsTheBuiltInTexts) {
  const std::string file = kShipped + "/English.lng";
  ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file;
  EXPECT_EQ(Read_Bytes(file).substr(0, 3), kBom);
  Text_Table t = Filled();
  for (int i = 0; i < Text_Table::kSize; ++i) t.Set(i, "x");
  Load_Lang_File(t, file);
  for (int i = 0; i < Text_Table::kSize; ++i) {
    const std::string builtin = Builtin_Text(i);
    EXPECT_EQ(t[i], builtin == " " ? "x" : builtin) << "entry " << i;
  }
}

// The Italian file names every visible text and keeps the blanks that the
// windows rely on (texts followed by a number or a name, group box captions).
TEST(Shipped_Languages, ItalianFileTranslatesEveryVisibleText) {
  const std::string file = kShipped + "/Italiano.lng";
  ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file;
  Text_Table t = Filled();
  for (int i = 0; i < Text_Table::kSize; ++i) t.Set(i, "\x01");
  Load_Lang_File(t, file);
  int translated = 0;
  for (int i = 0; i < Text_Table::kSize; ++i) {
    const std::string en = Builtin_Text(i);
    if (en == " ") {
      EXPECT_EQ(t[i], "\x01") << "filler entry " << i << " is named";
      continue;
    }
    const std::string& it = t[i];
    ASSERT_FALSE(it.empty() || it == "\x01") << "entry " << i << " is missing";
    EXPECT_EQ(it.front() == ' ', en.front() == ' ') << "leading blank of entry " << i << ": \"" << it << "\"";
    EXPECT_EQ(it.back() == ' ', en.back() == ' ') << "trailing blank of entry " << i << ": \"" << it << "\"";
    translated += it != en;
  }
  EXPECT_GT(translated, 100);
}
