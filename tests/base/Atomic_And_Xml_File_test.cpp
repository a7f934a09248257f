#include <gtest/gtest.h>

#include <filesystem>

#include "base/Atomic_File.h"
#include "base/Xml_File.h"
#include "support/Temp_Folder.h"

namespace fs = std::filesystem;
using namespace tessora;
using namespace tessora::testing;

TEST(Atomic_File, FailedWriteLeavesOldFileAndReportsIt) {
  Temp_Folder dir;
  const fs::path target = dir.Path / "Tessora.xml";
  Write(target, "old");
  // A file without any write permission is refused, as a write-protected file is.
  fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Write_Result r = Atomic_Write_File(target.string(), "new");
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Error.find(target.string()), std::string::npos) << r.Error;
  EXPECT_EQ(Read(target), "old");
  // A folder where the file must go.
  Write_Result r2 = Atomic_Write_File((dir.Path / "missing" / "x.xml").string(), "new");
  EXPECT_FALSE(r2.Ok);
  // No temporary files left behind.
  int entries = 0;
  for (auto& e : fs::directory_iterator(dir.Path)) (void)e, ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(Atomic_File, ReplacesContentAndKeepsPermissions) {
  Temp_Folder dir;
  const fs::path target = dir.Path / "f.bin";
  Write(target, "old content that is longer");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(Atomic_Write_File(target.string(), std::string("a\0b", 3)));
  EXPECT_EQ(Read(target), std::string("a\0b", 3));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(Xml_File, ParseErrorNamesLineAndColumn) {
  Temp_Folder dir;
  Write(dir.Path / "bad.xml", "<a>\n  <b>\n</a>");
  Xml_Document doc;
  try {
    Load_Xml_File((dir.Path / "bad.xml").string(), doc);
    FAIL() << "no error";
  } catch (const Xml_Parse_Error& e) {
    std::string what = e.what();
    EXPECT_NE(what.find("bad.xml"), std::string::npos) << what;
    EXPECT_NE(what.find("line 3, column 3"), std::string::npos) << what;
  }
  Write(dir.Path / "empty.xml", "");
  EXPECT_THROW(Load_Xml_File((dir.Path / "empty.xml").string(), doc), Xml_Parse_Error);
  EXPECT_EQ(Load_Xml_File((dir.Path / "none.xml").string(), doc), Xml_Load::Missing);
}

TEST(Xml_File, LineColumnOfOffsets) {
  struct Case { const char* text; size_t offset; int line, column; };
  const Case cases[] = {
      {"abc", 0, 1, 1}, {"abc", 2, 1, 3}, {"a\nbc", 3, 2, 2}, {"a\r\nbc", 4, 2, 2},
      {"a\rb", 2, 2, 1}, {"\xC3\xA9x", 2, 1, 2},
  };
  for (const auto& c : cases) {
    int line = 0, column = 0;
    Offset_To_Line_Column(c.text, c.offset, line, column);
    EXPECT_EQ(line, c.line) << c.text;
    EXPECT_EQ(column, c.column) << c.text;
  }
}
