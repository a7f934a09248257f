// Where the program keeps its files: beside a portable program, in each user's
// XDG folders for an installed one or one whose folder the user cannot write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

#include "base/Settings_File.h"
#include "base/Install_Layout.h"
#include "cli/Cli.h"
#include "lang/Language_File.h"
#include "lang/Language_List.h"
#include "options/Version_Check.h"
#include "pargen/ParGen_File.h"
#include "support/Temp_Folder.h"

namespace fs = std::filesystem;
using namespace tessora;
using namespace tessora::testing;

namespace {

// One row of the layout table. The inputs are positional: program folder, whether it is installed
// with a share folder, whether it is writable, home, XDG configuration folder, XDG data folder. An
// empty shipped text means there is no separate folder of shipped languages.
struct Layout_Case {
  const char* what;
  Layout_Inputs in;
  bool user_folders;
  const char* config;
  const char* data;
  const char* shipped;
};

// Sets environment variables for one test and puts the old values back.
class Scoped_Env {
 public:
  // Records the present value before changing it, so the destructor can undo every call. An empty
  // optional removes the variable, which differs from setting it to an empty text. Only the
  // pointer to the name is kept, so the name must outlive this object; the callers pass literals.
  void Set(const char* name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name);
    // The old value is copied because setenv or unsetenv may invalidate the pointer that getenv
    // returned.
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~Scoped_Env() {
    // Newest first, because a variable may be set twice. With HOME set to ann and later to bob,
    // the saved values are the original and then ann; going backwards puts ann back first and the
    // original last. Forwards, HOME would be left at ann.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first, it->second->c_str(), 1);
      else ::unsetenv(it->first);
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace

TEST(Install_Layout, DecidesByShareFolderAndWritableProgramFolder) {
  const Layout_Case cases[] = {
      {"portable: writable, not installed", {"/home/ann/dist", false, true, "/home/ann", "", ""}, false,
       "/home/ann/dist", "/home/ann/dist", ""},
      {"installed: share/tessora beside bin", {"/usr/bin", true, false, "/home/ann", "", ""}, true,
       "/home/ann/.config/tessora", "/home/ann/.local/share/tessora", "/usr/share/tessora/LANGUAGE"},
      {"installed by a user into a prefix of their own (writable)", {"/home/ann/.local/bin", true, true, "/home/ann", "", ""},
       true, "/home/ann/.config/tessora", "/home/ann/.local/share/tessora", "/home/ann/.local/share/tessora/LANGUAGE"},
      {"another user of the same program", {"/usr/bin", true, false, "/home/bob", "", ""}, true,
       "/home/bob/.config/tessora", "/home/bob/.local/share/tessora", "/usr/share/tessora/LANGUAGE"},
      {"read-only program folder: shipped languages beside it", {"/opt/tessora/", false, false, "/home/ann/", "", ""},
       true, "/home/ann/.config/tessora", "/home/ann/.local/share/tessora", "/opt/tessora/LANGUAGE"},
      {"XDG folders set", {"/usr/bin", true, false, "/home/ann", "/cfg/", "/data"}, true, "/cfg/tessora",
       "/data/tessora", "/usr/share/tessora/LANGUAGE"},
      {"relative XDG folders are ignored", {"/usr/bin", true, false, "/home/ann", "cfg", "./data"}, true,
       "/home/ann/.config/tessora", "/home/ann/.local/share/tessora", "/usr/share/tessora/LANGUAGE"},
      {"no home at all: nowhere else to go", {"/usr/bin", true, false, "", "", ""}, false, "/usr/bin", "/usr/bin", ""},
      {"no home, XDG folders set", {"/usr/bin", true, false, "", "/c", "/d"}, true, "/c/tessora", "/d/tessora",
       "/usr/share/tessora/LANGUAGE"},
  };
  // Decide_Install_Layout gets everything through its inputs, so the rows can name folders that
  // need not exist. A trailing slash must not be doubled in the results: "/cfg/" gives
  // "/cfg/tessora", and "/opt/tessora/" gives "/opt/tessora/LANGUAGE".
  for (const Layout_Case& c : cases) {
    const Install_Layout l = Decide_Install_Layout(c.in);
    EXPECT_EQ(l.User_Folders, c.user_folders) << c.what;
    EXPECT_EQ(l.Config_Folder, c.config) << c.what;
    EXPECT_EQ(l.Data_Folder, c.data) << c.what;
    EXPECT_EQ(l.Shipped_Languages, c.shipped) << c.what;
    // Only a folder that would be portable but cannot be written leaves the
    // portable layout for a reason the user must be told.
    EXPECT_EQ(l.Program_Folder_Read_Only, std::string(c.what).rfind("read-only program folder", 0) == 0) << c.what;
  }
}

// A tree laid out as `cmake --install` or the package lays it out, with a
// home folder beside it: what the program reads and writes, and where.
class Installed_Tree : public ::testing::Test {
 protected:
  Temp_Folder tmp_;
  fs::path bin_, share_, home_;
  // Declared last and therefore destroyed first: the environment is put back before the temporary
  // folder object goes.
  Scoped_Env env_;

  // Builds the tree before each test. No test may call Init_Workspace_Folders before HOME points
  // into the tree, or it would work in the real home of whoever runs the tests.
  void SetUp() override {
    bin_ = tmp_.Path / "usr/bin";
    share_ = tmp_.Path / "usr/share/tessora/LANGUAGE";
    home_ = tmp_.Path / "home/ann";
    fs::create_directories(bin_);
    fs::create_directories(share_);
    fs::create_directories(home_);
    // Two texts on purpose: a user's Deutsch.lng with only STR0 can then show whether STR2432
    // leaks in from this file.
    Write(share_ / "Deutsch.lng", "STR0 = Beginn\r\nSTR2432 = Alle Regeln erfuellt\r\n");
    Write(share_ / "Deutsch.bmp", "BM");
    Write(share_ / "Polski.lng", "STR0 = Start\r\n");
    Write(share_ / "DefaultFlag.bmp", "BM");
    env_.Set("HOME", home_.string());
    // Both XDG variables are removed, since a value from the caller's environment would take the
    // place of the folders under HOME.
    env_.Set("XDG_CONFIG_HOME", std::nullopt);
    env_.Set("XDG_DATA_HOME", std::nullopt);
  }
};

TEST_F(Installed_Tree, SettingsAndDataGoToTheUsersFoldersAndNothingBesideTheProgram) {
  Workspace_State ws;
  Init_Workspace_Folders(ws, bin_.string());
  EXPECT_EQ(ws.Exe_Path, bin_.string());
  EXPECT_EQ(ws.Config_Path, (home_ / ".config/tessora").string());
  EXPECT_EQ(ws.Projects_Path, (home_ / ".local/share/tessora/PROJECTS").string());
  EXPECT_EQ(ws.Master_Path, (home_ / ".local/share/tessora/MASTER").string());
  EXPECT_EQ(ws.Language_Path, (home_ / ".local/share/tessora/LANGUAGE").string());
  EXPECT_EQ(ws.Shipped_Language_Path, share_.string());
  // Nothing in SetUp makes these folders, so finding them shows that Init_Workspace_Folders did.
  for (const char* sub : {"MASTER", "PROJECTS", "LANGUAGE"})
    EXPECT_TRUE(fs::is_directory(home_ / ".local/share/tessora" / sub)) << sub;
  // New levels of the user's own folders are the user's alone.
  struct stat st {};
  ASSERT_EQ(::stat((home_ / ".config").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions; 0700 gives group and others
  // nothing.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  Read_Settings(ws);
  ws.Language_Name = "Deutsch";
  ASSERT_TRUE(Write_Settings(ws));
  EXPECT_TRUE(fs::is_regular_file(home_ / ".config/tessora/Tessora.xml"));
  // The distance from the first entry to the end is the number of entries, so the program folder
  // must still be empty after the settings were written.
  EXPECT_EQ(std::distance(fs::directory_iterator(bin_), fs::directory_iterator()), 0);
  // A fresh state, so the language can only have come from the file just written.
  Workspace_State again;
  Init_Workspace_Folders(again, bin_.string());
  Read_Settings(again);
  EXPECT_EQ(again.Language_Name, "Deutsch");

  // Two users of one machine: each has their own.
  env_.Set("HOME", (tmp_.Path / "home/bob").string());
  fs::create_directories(tmp_.Path / "home/bob");
  Workspace_State bob;
  Init_Workspace_Folders(bob, bin_.string());
  Read_Settings(bob);
  // Bob has no settings file yet, so he gets the default and not the Deutsch that ann saved.
  EXPECT_EQ(bob.Language_Name, "English");
  EXPECT_EQ(bob.Config_Path, (tmp_.Path / "home/bob/.config/tessora").string());
}

TEST_F(Installed_Tree, AUsersLanguageFileTakesPrecedenceOverTheShippedOne) {
  Workspace_State ws;
  Init_Workspace_Folders(ws, bin_.string());
  Write(fs::path(ws.Language_Path) / "Deutsch.lng", "STR0 = Anfang\r\n");
  Write(fs::path(ws.Language_Path) / "Eigene.lng", "STR0 = Los\r\n");
  const std::vector<std::string> folders = Language_Folders(ws);
  // The two folders are merged into one sorted list, and Deutsch.lng, present in both, appears
  // once.
  EXPECT_EQ(List_Language_Files(folders), (std::vector<std::string>{"Deutsch.lng", "Eigene.lng", "Polski.lng"}));

  Text_Table t;
  // Load_Language can change the name it is given: after a language that is in neither folder it
  // holds "English", the one really in use.
  std::string name = "Deutsch";
  Load_Language(t, folders, name);
  EXPECT_EQ(t[0], "Anfang");
  // The shipped file has "Alle Regeln erfuellt" for 2432; the user's file lacks that text, so the
  // built-in English one stays.
  EXPECT_EQ(t[2432], "All rules hold");  // the user's file alone, not mixed with the shipped one
  name = "Polski";
  Load_Language(t, folders, name);
  EXPECT_EQ(t[0], "Start");
  name = "Missing";
  Load_Language(t, folders, name);
  EXPECT_EQ(name, "English");

  // Flags: the language's own from wherever it is, else the default flag.
  EXPECT_EQ(Flag_Picture_For(folders, "Deutsch"), (share_ / "Deutsch.bmp").string());
  // Eigene has no picture in either folder, and at this point only the shipped folder has a
  // default flag.
  EXPECT_EQ(Flag_Picture_For(folders, "Eigene"), (share_ / "DefaultFlag.bmp").string());
  Write(fs::path(ws.Language_Path) / "DefaultFlag.bmp", "BM");
  // With a default flag in both folders, the user's comes first, as with the language files.
  EXPECT_EQ(Flag_Picture_For(folders, "Eigene"), ws.Language_Path + "/DefaultFlag.bmp");
}

// The updater is added to one place at a time, from the least preferred to the most, so each
// expectation shows one step of the order: data folder, then program folder, then the data folder
// again as the answer when neither has it.
TEST_F(Installed_Tree, UpdaterIsTakenFromTheDataFolderOrBesideTheProgram) {
  Workspace_State ws;
  Init_Workspace_Folders(ws, bin_.string());
  EXPECT_EQ(Updater_Folder(ws), ws.Data_Path);  // none anywhere: where the user should put it
  Write(bin_ / "TCP_40125_Update.exe", "MZ");
  EXPECT_EQ(Updater_Folder(ws), bin_.string());
  Write(fs::path(ws.Data_Path) / "TCP_40125_Update.exe", "MZ");
  EXPECT_EQ(Updater_Folder(ws), ws.Data_Path);

  Workspace_State portable;
  fs::create_directories(tmp_.Path / "dist");
  // The trailing slash is deliberate: the folder must come back without it. This folder is
  // writable and has no share folder beside it, so program and data share it.
  Init_Workspace_Folders(portable, (tmp_.Path / "dist").string() + "/");
  EXPECT_EQ(Updater_Folder(portable), (tmp_.Path / "dist").string());
}

TEST_F(Installed_Tree, TessoraCliFindsTheSameFolders) {
  // Portable beside it, installed in the user's folders: the language files.
  std::ostringstream out, err;
  // The user's folder has no Deutsch.lng yet, so this run succeeds only if the command line finds
  // the shipped one.
  ASSERT_EQ(Run_Cli({"--lang", "Deutsch", "new", (tmp_.Path / "A").string()}, out, err, bin_.string()), kCli_Ok)
      << err.str();
  Workspace_State ws;
  Init_Workspace_Folders(ws, bin_.string());
  // The bytes C2 B6 are the pilcrow sign in UTF-8. A pair of them encloses the text and keeps its
  // trailing blank; the signs themselves do not reach the output. The literal is split after B6
  // because the A of "Angelegt" is a hexadecimal digit and would be read as part of the escape.
  Write(fs::path(ws.Language_Path) / "Deutsch.lng", "STR2430 = \xC2\xB6" "Angelegt: \xC2\xB6\r\n");
  std::ostringstream out2, err2;
  ASSERT_EQ(Run_Cli({"--lang", "Deutsch", "new", (tmp_.Path / "B").string()}, out2, err2, bin_.string()), kCli_Ok)
      << err2.str();
  EXPECT_EQ(out2.str(), "Angelegt: " + (tmp_.Path / "B").string() + "\n");
  std::ostringstream out3, err3;
  EXPECT_EQ(Run_Cli({"--lang", "Nowhere", "new", (tmp_.Path / "C").string()}, out3, err3, bin_.string()), kCli_Usage);
  // The message must name the path in the user's own language folder, where a missing file could
  // be added.
  EXPECT_NE(err3.str().find(ws.Language_Path + "/Nowhere.lng"), std::string::npos) << err3.str();
}

TEST(Version, OneNumberForTheCliTheVersionCheckAndTheParameterFile) {
  std::ostringstream out, err;
  // The folder does not exist, so the version must be printed without needing any program files.
  EXPECT_EQ(Run_Cli({"--version"}, out, err, "/nonexistent"), kCli_Ok);
  EXPECT_EQ(out.str(), std::string("tessora-cli ") + TESSORA_EXPECTED_VERSION + "\n");
  EXPECT_EQ(std::string(kParGen_Version_Comment), std::string("SW_VERSION = ") + TESSORA_EXPECTED_VERSION);
  // An equal version does not count as newer, so a program that is up to date offers no update.
  EXPECT_FALSE(Is_Newer_Version(std::string("VER. ") + TESSORA_EXPECTED_VERSION));
  // Holds only while the program's own version stays below 9.999.
  EXPECT_TRUE(Is_Newer_Version("VER. 9.999"));
}
