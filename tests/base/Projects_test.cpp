#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/Projects.h"
#include "base/Settings_File.h"

namespace fs = std::filesystem;
using namespace tessora;

namespace {
struct Workspace_Fixture : ::testing::Test {
  fs::path Root;
  Workspace_State WS;
  void SetUp() override {
    char templ[] = "/tmp/tessora-proj-XXXXXX";
    Root = ::mkdtemp(templ);
    Init_Workspace_Folders(WS, Root.string());
  }
  void TearDown() override { fs::remove_all(Root); }
};
}  // namespace

TEST_F(Workspace_Fixture, NewConfigurationOutcomes) {
  fs::create_directory(Root / "PROJECTS" / "Existing");
  std::ofstream(Root / "PROJECTS" / "notes.txt") << "x";
  fs::create_symlink(Root / "nowhere", Root / "PROJECTS" / "dangling");
  struct Case { std::string name; New_Project_Result expected; };
  const Case cases[] = {
      {"", New_Project_Result::Empty_Name},
      {"Existing", New_Project_Result::Already_Exists},
      {"..", New_Project_Result::Already_Exists},
      // Only a folder "already exists" (text 106); a file or a link to nothing
      // of that name makes the creation fail (text 105).
      {"notes.txt", New_Project_Result::Not_Created},
      {"dangling", New_Project_Result::Not_Created},
      {".", New_Project_Result::Already_Exists},
      {"../Escape", New_Project_Result::Not_Created},
      {"a/b", New_Project_Result::Not_Created},
      {"/tmp/abs", New_Project_Result::Not_Created},
      {std::string(300, 'n'), New_Project_Result::Not_Created},  // longer than a file name may be
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Create_Project_Folder(WS, c.name), c.expected) << c.name;
    EXPECT_TRUE(WS.Project_Name.empty()) << c.name;
  }
  EXPECT_FALSE(fs::exists(Root / "Escape"));
  EXPECT_FALSE(fs::exists(Root / "PROJECTS" / "a"));
  std::string reason;
  EXPECT_EQ(Create_Project_Folder(WS, "notes.txt", &reason), New_Project_Result::Not_Created);
  EXPECT_EQ(reason, std::strerror(EEXIST));
}

// Configurations move between Linux and Windows colleagues: a name that a
// Windows file system cannot hold is refused (text 105), while folders of such
// names that exist already are still listed and opened.
TEST_F(Workspace_Fixture, NamesWindowsCannotHoldAreRefusedButStillOpen) {
  const std::string refused[] = {
      "a\\b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b", "tab\tname", std::string("\x1F"),
      "dot.", "space ", "CON", "con", "Prn", "aux", "NUL", "nul.txt", "Com1", "COM9.xml", "lpt1", "LPT9",
      "aux .txt",  // blanks before the extension do not help
      "del\x7f", "csi\xC2\x9B[2J",  // DEL and the C1 controls are control characters too
      "L\xE9ne", "cut\xC3",          // bytes that are not UTF-8 have no name on Windows
  };
  for (const std::string& name : refused) {
    EXPECT_EQ(Create_Project_Folder(WS, name), New_Project_Result::Name_Not_Portable) << name;
    EXPECT_FALSE(fs::exists(Root / "PROJECTS" / name)) << name;
  }
  const std::string accepted[] = {" Lead", ".hidden", "a.b", "CONSOLE", "NUL1", "COM10", "LPT0", "com", "Plant 3 (old)",
                                  "Zak\xC5\x82" "ad \xE4\xB8\xAD", "\xC2\xA0nbsp"};
  for (const std::string& name : accepted) {
    // The checks alone say the same as the creation, and create nothing.
    EXPECT_EQ(Check_Project_Name(WS, name), New_Project_Result::Created) << name;
    EXPECT_FALSE(fs::exists(Root / "PROJECTS" / name)) << name;
    EXPECT_EQ(Create_Project_Folder(WS, name), New_Project_Result::Created) << name;
    EXPECT_TRUE(fs::is_directory(Root / "PROJECTS" / name / "bin")) << name;
  }

  // Made elsewhere (by a Linux tool): listed and opened as any folder.
  for (const char* name : {"CON", "a:b", "dot."}) fs::create_directory(Root / "PROJECTS" / name);
  const auto SL = Load_Existing_Configuration(WS.Projects_Path);
  for (const char* name : {"CON", "a:b", "dot."}) {
    EXPECT_NE(std::find(SL.begin(), SL.end(), name), SL.end()) << name;
    WS.Project_Name = name;
    Reopen_Remembered_Project(WS);
    EXPECT_EQ(WS.Project_Path, (Root / "PROJECTS" / name).string());
  }
}

// A folder the file system refuses gives its reason (it used to be text 105
// alone whatever happened).
TEST_F(Workspace_Fixture, FailedCreationGivesTheSystemsReason) {
  struct Restore {
    Mkdir_Function saved = Project_Mkdir();
    ~Restore() { Project_Mkdir() = saved; }
  } restore;
  for (int err : {EIO, ENOSPC, EACCES}) {
    static int injected;
    injected = err;
    Project_Mkdir() = [](const char*, mode_t) {
      errno = injected;
      return -1;
    };
    std::string reason;
    EXPECT_EQ(Create_Project_Folder(WS, "Line", &reason), New_Project_Result::Not_Created);
    EXPECT_EQ(reason, std::strerror(err));
    EXPECT_TRUE(WS.Project_Name.empty());
  }
}

TEST_F(Workspace_Fixture, NewConfigurationCreatesBinAndActivates) {
  ASSERT_EQ(Create_Project_Folder(WS, " Line 7"), New_Project_Result::Created);
  EXPECT_TRUE(fs::is_directory(Root / "PROJECTS" / " Line 7" / "bin")) << "name is taken untrimmed";
  EXPECT_EQ(WS.Project_Name, " Line 7");
  EXPECT_EQ(WS.Project_Path, (Root / "PROJECTS" / " Line 7").string());
  EXPECT_EQ(WS.ParGen_File, (Root / "PROJECTS" / " Line 7" / "ParGen.xml").string());
}

TEST_F(Workspace_Fixture, ListsFoldersOnlyAndPreselects) {
  fs::create_directory(Root / "PROJECTS" / "ALPHA");
  fs::create_directory(Root / "PROJECTS" / "beta");
  std::ofstream(Root / "PROJECTS" / "file.txt") << "x";
  auto SL = Load_Existing_Configuration(WS.Projects_Path);
  std::sort(SL.begin(), SL.end());
  ASSERT_EQ(SL, (std::vector<std::string>{"ALPHA", "beta"}));

  EXPECT_EQ(Search_Open_Conf(SL, "alpha"), 0);
  EXPECT_EQ(Search_Open_Conf(SL, "BETA"), 1);
  EXPECT_EQ(Search_Open_Conf(SL, "gamma"), -1);
  EXPECT_EQ(Preselected_Row(SL, "Alpha"), 0);
  EXPECT_EQ(Preselected_Row(SL, "gone"), 0);
  EXPECT_EQ(Preselected_Row({}, "gone"), -1);
  // Both spellings present: the exact one wins before the case-insensitive search.
  EXPECT_EQ(Preselected_Row({"alpha", "Alpha"}, "Alpha"), 1);
  EXPECT_EQ(Search_Open_Conf({"\xC3\x89T\xC3\x89"}, "\xC3\xA9t\xC3\xA9"), 0) << "accented letters fold too";
  EXPECT_EQ(Search_Open_Conf({"\xD0\x9B\xD0\x98\xD0\x9D\xD0\x98\xD0\xAF"}, "\xD0\xBB\xD0\xB8\xD0\xBD\xD0\xB8\xD1\x8F"), 0)
      << "Cyrillic letters fold as well";
  EXPECT_TRUE(Load_Existing_Configuration((Root / "nowhere").string()).empty());
}

TEST_F(Workspace_Fixture, ListIsSortedWithoutRegardToCaseAndPreselectionFollowsIt) {
  for (const char* name : {"Golf", "echo", "Bravo", "foxtrot", "Alpha", "delta", "Charlie"})
    fs::create_directory(Root / "PROJECTS" / name);
  const auto SL = Load_Existing_Configuration(WS.Projects_Path);
  ASSERT_EQ(SL, (std::vector<std::string>{"Alpha", "Bravo", "Charlie", "delta", "echo", "foxtrot", "Golf"}));
  EXPECT_EQ(Preselected_Row(SL, "ECHO"), 4);
  EXPECT_EQ(Preselected_Row(SL, "gone"), 0) << "row 0 is the first name in sorted order";
}

TEST_F(Workspace_Fixture, RememberedConfigurationReopensOnlyWhenItsFolderExists) {
  fs::create_directory(Root / "PROJECTS" / "Kept");
  WS.Project_Name = "Kept";
  Reopen_Remembered_Project(WS);
  EXPECT_EQ(WS.Project_Path, (Root / "PROJECTS" / "Kept").string());
  EXPECT_EQ(Active_Name_From_Path(WS), "Kept");

  WS.Project_Name = "Gone";
  WS.Project_Path.clear();
  Reopen_Remembered_Project(WS);
  EXPECT_EQ(WS.Project_Name, "");
  EXPECT_EQ(WS.Project_Path, "");
  EXPECT_EQ(Active_Name_From_Path(WS), "");

  Activate_Project(WS, "Kept");
  EXPECT_EQ(WS.ParGen_File, (Root / "PROJECTS" / "Kept" / "ParGen.xml").string());
  Activate_Project(WS, "");
  EXPECT_EQ(WS.Project_Path, "");
}
