/*
 * Runs the settings file through whole program starts and closes in a temporary folder: Start_In
 * stands for the start, Write_Settings for the close. The state returned by a start carries the
 * values read, the error texts and the name of any copy kept aside, and the tests compare these
 * with the bytes on disk. Covered are the defaults, a round trip, the fallback of single values,
 * broken files and files reached through a link.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "base/Settings_File.h"
#include "base/Atomic_File.h"
#include "base/Xml_File.h"
#include "support/Temp_Folder.h"

namespace fs = std::filesystem;
using namespace tessora;
using namespace tessora::testing;

namespace {

Workspace_State Start_In(const fs::path& folder) {
  Workspace_State ws;
  Init_Workspace_Folders(ws, folder.string());
  Read_Settings(ws);
  return ws;
}

// Compared byte for byte with what Write_Settings produces from an untouched state: no
// declaration, no white space between elements, no final newline. A new setting or another element
// order has to be changed here too.
const char* kDefaults_File =
    "<Conf_Settings><lastproj><projectname></projectname></lastproj><lastipadd><ipaddress>192.168.2.205</ipaddress>"
    "</lastipadd><lastlang><language>English</language></lastlang><lastinternet><enable_internet>0</enable_internet>"
    "<enable_update>0</enable_update><enable_jump_field_tables>0</enable_jump_field_tables>"
    "<Double_Click_Auto_Size>0</Double_Click_Auto_Size></lastinternet></Conf_Settings>";

}  // namespace

TEST(Workspace, FirstStartCreatesFoldersAndWritesDefaults) {
  Temp_Folder dir;
  // Joining an empty name leaves a slash at the end of the folder; Exe_Path must come out without
  // it.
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
  // The folder exists, and still Project_Path is expected empty at the end: reading the settings
  // alone does not open the project.
  fs::create_directory(dir.Path / "PROJECTS" / "A&B <1>");
  ws.Project_Name = "A&B <1>";
  // Blanks at the start, quotes and a carriage return must all survive. XML turns a bare carriage
  // return into a line feed on reading, so it comes back only if it was written as a character
  // reference.
  ws.Last_IP_Address = " 10.0.0.1 \"x\"\r";
  // The literal is split because a hex escape takes every hex digit that follows; unsplit, the a
  // of "ais" would become part of it.
  ws.Language_Name = "Fran\xC3\xA7" "ais";
  ws.Enable_Internet = true;
  // The one flag left off among three that are on, so a mix-up with a neighbour shows.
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
  // All four flags on, the opposite of their defaults, so a row using this text shows that the
  // flags were really read.
  const std::string flags_on =
      "<lastinternet><enable_internet>1</enable_internet><enable_update>1</enable_update>"
      "<enable_jump_field_tables>1</enable_jump_field_tables><Double_Click_Auto_Size>1</Double_Click_Auto_Size>"
      "</lastinternet>";
  // Each row gives the file, then the project, address, language and four flags expected. A
  // missing element yields the default, but one that is present and empty yields an empty text:
  // <language></language> gives "", not English. Flags compare the exact text, so "true", "01" and
  // " 1" are all off. A name with ../ in it counts as missing, which gives "" for the project and
  // English for the language.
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
    // A new folder for each row, so neither the settings nor a .bad copy of an earlier row can be
    // found.
    Temp_Folder dir;
    // An empty text stands for no file at all, not for a file of zero bytes.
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


// A settings file that does not parse is kept aside before the close can put
// the defaults over it (it used to be overwritten without a word). A second
// broken file never replaces the first kept one; a start after a crash, with
// the same broken file still there, keeps no second copy.
TEST(Workspace, BrokenSettingsAreKeptAsideNumbered) {
  Temp_Folder dir;
  const fs::path settings = dir.Path / "Tessora.xml";
  // The address element is complete and only the root is left open. The default address expected
  // below shows that nothing read before the error is used.
  const std::string first = "<Conf_Settings><lastipadd><ipaddress>10.0.0.9</ipaddress></lastipadd>";
  Write(settings, first);
  Workspace_State ws = Start_In(dir.Path);
  EXPECT_EQ(ws.Last_IP_Address, "192.168.2.205");
  EXPECT_EQ(ws.Settings_Kept_As, settings.string() + ".bad");
  EXPECT_NE(ws.Settings_Parse_Error.find(settings.string()), std::string::npos) << ws.Settings_Parse_Error;
  EXPECT_NE(ws.Settings_Parse_Error.find("(line 1, column "), std::string::npos) << ws.Settings_Parse_Error;
  EXPECT_EQ(ws.Settings_Read_Error, "") << "the file may be written at close";
  // This second start has to come before the close, while the broken file is still in place.
  EXPECT_EQ(Start_In(dir.Path).Settings_Kept_As, settings.string() + ".bad") << "the same file again";
  ASSERT_TRUE(Write_Settings(ws));  // the close
  EXPECT_EQ(Read(settings), kDefaults_File);
  EXPECT_EQ(Read(settings.string() + ".bad"), first);

  Write(settings, "<Conf_Settings>\n<");
  ws = Start_In(dir.Path);
  EXPECT_EQ(ws.Settings_Kept_As, settings.string() + ".bad.1");
  EXPECT_NE(ws.Settings_Parse_Error.find("(line 2, column "), std::string::npos) << ws.Settings_Parse_Error;
  EXPECT_EQ(Read(settings.string() + ".bad"), first);
  EXPECT_EQ(Read(settings.string() + ".bad.1"), "<Conf_Settings>\n<");
}

// Tessora.xml may be a link (a user keeping dotfiles elsewhere): it is read
// through the link, but written only when the link leads inside the program's
// folder.
TEST(Workspace, SettingsAreNotWrittenThroughALinkLeadingOutside) {
  Temp_Folder dir, elsewhere;
  Write(elsewhere.Path / "settings.xml", kDefaults_File);
  fs::create_symlink(elsewhere.Path / "settings.xml", dir.Path / "Tessora.xml");
  Workspace_State ws = Start_In(dir.Path);
  // Differs from the address in the linked file, so a write that went through the link would show
  // in the comparison below.
  ws.Last_IP_Address = "10.1.1.1";
  const Write_Result r = Write_Settings(ws);
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Reason.find("is a link to"), std::string::npos) << r.Reason;
  EXPECT_EQ(Read(elsewhere.Path / "settings.xml"), kDefaults_File);
  EXPECT_TRUE(fs::is_symlink(dir.Path / "Tessora.xml"));

  fs::create_directory(dir.Path / "config");
  Write(dir.Path / "config" / "settings.xml", kDefaults_File);
  fs::remove(dir.Path / "Tessora.xml");
  // A relative target is resolved from the folder holding the link, so this one stays inside the
  // program's folder.
  fs::create_symlink("config/settings.xml", dir.Path / "Tessora.xml");
  ASSERT_TRUE(Write_Settings(ws));
  EXPECT_EQ(Start_In(dir.Path).Last_IP_Address, "10.1.1.1");
  // The save must replace the file behind the link; renaming a new file over the link itself would
  // leave a regular file here.
  EXPECT_TRUE(fs::is_symlink(dir.Path / "Tessora.xml"));
}

// A broken file that cannot be kept aside (here: linked from another file
// system, where no second name can be made and a linked file is never moved)
// is reported as unreadable instead, and so survives the close.
TEST(Workspace, BrokenSettingsThatCannotBeKeptAreLeftAlone) {
  Temp_Folder dir;
  const fs::path other = "/dev/shm/tessora-settings-test.xml";
  struct stat a {}, b {};
  // A hard link cannot cross file systems. With equal device numbers the copy could be made and
  // the case would not arise, so the test is skipped.
  if (::stat("/dev/shm", &a) != 0 || ::stat(dir.Path.c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "needs /dev/shm on another file system than /tmp";
  Write(other, "<broken");
  fs::create_symlink(other, dir.Path / "Tessora.xml");
  Workspace_State ws = Start_In(dir.Path);
  EXPECT_EQ(ws.Settings_Kept_As, "");
  // The parse position arrives in the read error here, next to the reason the file could not be
  // kept.
  EXPECT_NE(ws.Settings_Read_Error.find("(line 1"), std::string::npos) << ws.Settings_Read_Error;
  EXPECT_NE(ws.Settings_Read_Error.find("Cannot keep"), std::string::npos) << ws.Settings_Read_Error;
  EXPECT_EQ(Read(other), "<broken");
  // This file lies outside the temporary folder, so it is removed by hand. The checks above are
  // EXPECTs, which carry on after a failure, so this line is still reached.
  fs::remove(other);
}
