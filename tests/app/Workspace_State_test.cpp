/*
 * Checks how the program's settings get from disk to memory and back, and how the file helpers
 * beneath them behave. The workspace tests run in a throwaway folder standing in for the program's
 * own: Start_In sets up the folders and reads Tessora.xml, Write_Settings writes it, and a second
 * Start_In shows what survived. The later tests call the file writer, the XML loader and the
 * offset conversion directly. Nothing is shared between tests but constants and helpers, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "app/Atomic_File.h"
#include "app/Workspace_State.h"
#include "app/Xml_File.h"

namespace fs = std::filesystem;
using namespace tessora;

namespace {

// Owns a fresh folder under /tmp for the life of one test or one table row; declare it before
// anything that uses its path.
struct Temp_Folder {
  fs::path Path;
  Temp_Folder() {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/tessora-ws-XXXXXX";
    Path = ::mkdtemp(templ);
  }
  ~Temp_Folder() {
    std::error_code ec;
    // Owner rights come back first, because a folder without them could not be emptied. The
    // error_code overloads keep the destructor from throwing.
    fs::permissions(Path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(Path, ec);
  }
};

// A file that cannot be opened reads as an empty string, so a comparison with expected text still
// fails.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is flushed and closed on return, so the code under test sees the whole text.
void Write(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// The folders must be set before the settings are read, since they tell where Tessora.xml lies.
Workspace_State Start_In(const fs::path& folder) {
  Workspace_State ws;
  Init_Workspace_Folders(ws, folder.string());
  Read_Settings(ws);
  return ws;
}

// Compared byte for byte: no XML declaration, no line breaks, and flags written as 0 or 1.
const char* kDefaults_File =
    "<Conf_Settings><lastproj><projectname></projectname></lastproj><lastipadd><ipaddress>192.168.2.205</ipaddress>"
    "</lastipadd><lastlang><language>English</language></lastlang><lastinternet><enable_internet>0</enable_internet>"
    "<enable_update>0</enable_update><enable_jump_field_tables>0</enable_jump_field_tables>"
    "<Double_Click_Auto_Size>0</Double_Click_Auto_Size></lastinternet></Conf_Settings>";

}  // namespace

TEST(Workspace, FirstStartCreatesFoldersAndWritesDefaults) {
  Temp_Folder dir;
  // Appending an empty part gives the path a trailing slash, which Exe_Path must not keep.
  Workspace_State ws = Start_In(dir.Path / "");
  EXPECT_EQ(ws.Exe_Path, dir.Path.string());
  for (const char* sub : {"MASTER", "PROJECTS", "LANGUAGE"}) EXPECT_TRUE(fs::is_directory(dir.Path / sub)) << sub;
  EXPECT_EQ(ws.Projects_Path, (dir.Path / "PROJECTS").string());
  ASSERT_TRUE(Write_Settings(ws));
  EXPECT_EQ(Read(dir.Path / "Tessora.xml"), kDefaults_File);
}

TEST(Workspace, SettingsRoundTripKeepsEveryValueAndMarkup) {
  Temp_Folder dir;
  Workspace_State ws = Start_In(dir.Path);
  fs::create_directory(dir.Path / "PROJECTS" / "A&B <1>");
  ws.Project_Name = "A&B <1>";
  ws.Last_IP_Address = " 10.0.0.1 \"x\"";
  // The literal is split because a hex escape takes every hex digit after it: the "a" of "ais"
  // would otherwise join \xA7.
  ws.Language_Name = "Fran\xC3\xA7" "ais";
  ws.Enable_Internet = true;
  // One flag stays off among three that are on, so a mix-up with Enable_Update shows.
  ws.Enable_Update = false;
  ws.Enable_Jump_Field_Tables = true;
  ws.Double_Click_Auto_Size = true;
  ASSERT_TRUE(Write_Settings(ws));
  Workspace_State back = Start_In(dir.Path);
  EXPECT_EQ(back.Project_Name, ws.Project_Name);
  EXPECT_EQ(back.Last_IP_Address, ws.Last_IP_Address);
  EXPECT_EQ(back.Language_Name, ws.Language_Name);
  EXPECT_TRUE(back.Enable_Internet);
  EXPECT_FALSE(back.Enable_Update);
  EXPECT_TRUE(back.Enable_Jump_Field_Tables);
  EXPECT_TRUE(back.Double_Click_Auto_Size);
  EXPECT_EQ(back.Project_Path, "") << "the path is derived later, only when the folder exists";
}

TEST(Workspace, ReadingFallsBackPerValue) {
  struct Case {
    const char* name;
    std::string file;
    std::string project, ip, language;
    bool internet, update, jump, dbl;
  };
  const std::string flags_on =
      "<lastinternet><enable_internet>1</enable_internet><enable_update>1</enable_update>"
      "<enable_jump_field_tables>1</enable_jump_field_tables><Double_Click_Auto_Size>1</Double_Click_Auto_Size>"
      "</lastinternet>";
  // An absent element gives its default, but a present, empty one stays empty: with no language
  // element the result is "English", with an empty one "". For flags, "true", "01" and " 1" all
  // read as false.
  const Case cases[] = {
      {"missing file", "", "", "192.168.2.205", "English", false, false, false, false},
      {"unparsable", "<Conf_Settings><lastproj>", "", "192.168.2.205", "English", false, false, false, false},
      {"other root name is read", "<Other><lastipadd><ipaddress>1.2.3.4</ipaddress></lastipadd>" + flags_on + "</Other>",
       "", "1.2.3.4", "English", true, true, true, true},
      {"declaration and comment before the root",
       "<?xml version=\"1.0\"?><!-- hand edited --><Conf_Settings><lastlang><language>Italiano</language></lastlang>" +
           flags_on + "</Conf_Settings>",
       "", "192.168.2.205", "Italiano", true, true, true, true},
      {"no lastinternet keeps the rest",
       "<Conf_Settings><lastproj><projectname>P1</projectname></lastproj><lastipadd><ipaddress>x</ipaddress></lastipadd>"
       "<lastlang><language>Deutsch</language></lastlang></Conf_Settings>",
       "P1", "x", "Deutsch", false, false, false, false},
      {"only the single character 1 is true",
       "<Conf_Settings><lastinternet><enable_internet>true</enable_internet><enable_update>01</enable_update>"
       "<enable_jump_field_tables> 1</enable_jump_field_tables><Double_Click_Auto_Size>1</Double_Click_Auto_Size>"
       "</lastinternet></Conf_Settings>",
       "", "192.168.2.205", "English", false, false, false, true},
      {"texts unchanged, empty stays empty, first element wins",
       "<Conf_Settings><lastipadd><ipaddress> a </ipaddress><ipaddress>b</ipaddress></lastipadd>"
       "<lastlang><language></language></lastlang></Conf_Settings>",
       "", " a ", "", false, false, false, false},
      {"names leaving their folder are missing",
       "<Conf_Settings><lastproj><projectname>../x</projectname></lastproj>"
       "<lastlang><language>../../etc/passwd</language></lastlang></Conf_Settings>",
       "", "192.168.2.205", "English", false, false, false, false},
      {"case of element names counts",
       "<Conf_Settings><LastIpAdd><ipaddress>9.9.9.9</ipaddress></LastIpAdd></Conf_Settings>", "", "192.168.2.205",
       "English", false, false, false, false},
  };
  for (const auto& c : cases) {
    Temp_Folder dir;
    // An empty text means that no file is written, so the first row tests a missing file and not
    // an empty one.
    if (!c.file.empty()) Write(dir.Path / "Tessora.xml", c.file);
    Workspace_State ws = Start_In(dir.Path);
    EXPECT_EQ(ws.Project_Name, c.project) << c.name;
    EXPECT_EQ(ws.Last_IP_Address, c.ip) << c.name;
    EXPECT_EQ(ws.Language_Name, c.language) << c.name;
    EXPECT_EQ(ws.Enable_Internet, c.internet) << c.name;
    EXPECT_EQ(ws.Enable_Update, c.update) << c.name;
    EXPECT_EQ(ws.Enable_Jump_Field_Tables, c.jump) << c.name;
    EXPECT_EQ(ws.Double_Click_Auto_Size, c.dbl) << c.name;
  }
}

TEST(Atomic_File, FailedWriteLeavesOldFileAndReportsIt) {
  Temp_Folder dir;
  const fs::path target = dir.Path / "Tessora.xml";
  Write(target, "old");
  // A file without any write permission is refused, as a write-protected file is.
  fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The folder is still writable, so a rename over the target would succeed; the refusal has to
  // come from the file's own mode.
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
  // The one entry is Tessora.xml; a leftover temporary file or a newly made "missing" folder would
  // raise the count.
  EXPECT_EQ(entries, 1);
}

TEST(Atomic_File, ReplacesContentAndKeepsPermissions) {
  Temp_Folder dir;
  const fs::path target = dir.Path / "f.bin";
  Write(target, "old content that is longer");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The explicit length 3 keeps the zero byte and the "b" after it. The new content is shorter
  // than the old, so a tail left from the old file would show.
  ASSERT_TRUE(Atomic_Write_File(target.string(), std::string("a\0b", 3)));
  EXPECT_EQ(Read(target), std::string("a\0b", 3));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(Xml_File, ParseErrorNamesLineAndColumn) {
  Temp_Folder dir;
  Write(dir.Path / "bad.xml", "<a>\n  <b>\n</a>");
  pugi::xml_document doc;
  try {
    Load_Xml_File((dir.Path / "bad.xml").string(), doc);
    FAIL() << "no error";
  } catch (const Xml_Parse_Error& e) {
    std::string what = e.what();
    EXPECT_NE(what.find("bad.xml"), std::string::npos) << what;
    EXPECT_NE(what.find("line 3, column 3"), std::string::npos) << what;
  }
  Write(dir.Path / "empty.xml", "");
  // An empty file is a parse error and throws, while a file that does not exist is an ordinary
  // return value.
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
    // Zero is no valid line or column, so an output left unset fails the comparison.
    int line = 0, column = 0;
    Offset_To_Line_Column(c.text, c.offset, line, column);
    EXPECT_EQ(line, c.line) << c.text;
    EXPECT_EQ(column, c.column) << c.text;
  }
}
