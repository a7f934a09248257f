// The atomic write against another user who shares the folders: the path is
// walked one folder at a time from the folder the file belongs to, and the
// file is made and renamed in the folder the walk holds open, so a folder
// swapped for a link meanwhile cannot carry the write elsewhere.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/Atomic_File.h"
#include "support/Temp_Folder.h"

namespace fs = std::filesystem;
using namespace tessora;
using namespace tessora::testing;

namespace {
struct Calls_Override {
  Atomic_File_Calls saved = Atomic_File_System_Calls();
  ~Calls_Override() { Atomic_File_System_Calls() = saved; }
};

int Count_Entries(const fs::path& folder) {
  int n = 0;
  for (auto& e : fs::directory_iterator(folder)) (void)e, ++n;
  return n;
}

fs::path g_swapped;   // the folder swapped for a link
fs::path g_link_to;   // where the link leads

void Swap_Folder_For_Link() {
  fs::rename(g_swapped, g_swapped.string() + ".old");
  fs::create_symlink(g_link_to, g_swapped);
}
}  // namespace

// The folder bin is swapped for a link to a folder outside the configuration
// after the path was checked: the image must not land outside (it lands in
// the folder that was checked, now bin.old, or the write fails).
TEST(Atomic_File_Walk, FolderSwappedForALinkAfterTheCheckCannotLeadOutside) {
  Temp_Folder dir;
  const fs::path conf = dir.Path / "Conf";
  const fs::path outside = dir.Path / "root-only";
  fs::create_directories(conf / "bin");
  fs::create_directories(outside);
  Write(outside / "bank.bin", "precious");
  g_swapped = conf / "bin";
  g_link_to = outside;
  Write_Result r;
  {
    Calls_Override o;
    Atomic_File_System_Calls().Between_Check_And_Use = &Swap_Folder_For_Link;
    r = Atomic_Write_File((conf / "bin" / "bank.bin").string(), "image", conf.string());
  }
  EXPECT_EQ(Read(outside / "bank.bin"), "precious");
  EXPECT_EQ(Count_Entries(outside), 1) << "nothing made outside";
  if (r.Ok) {
    EXPECT_EQ(Read(conf / "bin.old" / "bank.bin"), "image");
  }

  // The same swap between the temporary file and the rename of a batch.
  fs::remove(conf / "bin");
  fs::remove_all(conf / "bin.old");
  fs::create_directories(conf / "bin");
  Atomic_Batch batch;
  batch.Add((conf / "bin" / "bank.bin").string(), "image 2", conf.string());
  ASSERT_TRUE(batch.Flush()) << batch.Result(0).Error;
  Swap_Folder_For_Link();
  batch.Replace();
  EXPECT_EQ(Read(outside / "bank.bin"), "precious");
  EXPECT_EQ(Count_Entries(outside), 1) << "nothing made outside";
  if (batch.Result(0)) {
    EXPECT_EQ(Read(conf / "bin.old" / "bank.bin"), "image 2");
  }
}

// Links that stay inside are followed however they are spelled: out of the
// folder by ".." and back in by its own name, or absolute through a linked
// spelling of the folder.
TEST(Atomic_File_Walk, LinksThatComeBackInsideAreWrittenThrough) {
  Temp_Folder dir;
  const fs::path conf = dir.Path / "Conf";
  fs::create_directories(conf / "real");
  fs::create_symlink(conf, dir.Path / "Conf_Link");
  fs::create_symlink("../Conf/real", conf / "bin");
  fs::create_symlink(dir.Path / "Conf_Link" / "real" / "p.xml", conf / "ParGen.xml");
  ASSERT_TRUE(Atomic_Write_File((conf / "bin" / "bank.bin").string(), "image", conf.string()));
  EXPECT_EQ(Read(conf / "real" / "bank.bin"), "image");
  const Write_Result r = Atomic_Write_File((conf / "ParGen.xml").string(), "<Par_Gen/>", (dir.Path / "Conf_Link").string());
  ASSERT_TRUE(r) << r.Error;
  EXPECT_EQ(Read(conf / "real" / "p.xml"), "<Par_Gen/>");
  EXPECT_TRUE(fs::is_symlink(conf / "bin"));
  EXPECT_TRUE(fs::is_symlink(conf / "ParGen.xml"));
}

// A link that stays inside its folder must still not carry a write onto
// another file the program reads or writes: `bin/bank.bin -> ../ParGen.xml`
// made a build put the image over the configuration. Such files are known by
// device and inode, whatever the link calls them; the file that the link
// itself stands for is written through as before.
TEST(Atomic_File_Walk, LinksOntoTheProgramsOwnFilesAreRefused) {
  Temp_Folder dir;
  const fs::path conf = dir.Path / "Conf";
  const fs::path program = dir.Path / "Program";
  fs::create_directories(conf / "bin");
  fs::create_directories(conf / "data");
  fs::create_directories(program / "LANGUAGE");
  Write(conf / "ParGen.xml", "<Par_Gen/>");
  Write(conf / "update-history.jsonl", "{}\n");
  Write(program / "tessora", "window program");
  Write(program / "tessora-cli", "command line");
  Write(program / "Tessora.xml", "<Conf_Settings/>");
  Write(program / "LANGUAGE" / "Deutsch.lng", "texts");
  Set_Program_Files({(program / "tessora").string(), (program / "tessora-cli").string(),
                     (program / "Tessora.xml").string()},
                    {(program / "LANGUAGE").string()});
  struct Case {
    fs::path link;
    std::string says;
    fs::path home;
    fs::path target;  // the file the link leads to
    bool refused;
  };
  std::vector<Case> cases = {
      {conf / "bin" / "bank.bin", "../ParGen.xml", conf, conf / "ParGen.xml", true},
      {conf / "bin" / "bank.bin", "../update-history.jsonl", conf, conf / "update-history.jsonl", true},
      {conf / "ParGen.xml.new", "bin/../ParGen.xml", conf, conf / "ParGen.xml", true},
      {program / "Tessora.xml.link", "tessora", program, program / "tessora", true},
      {program / "Tessora.xml.link", "tessora-cli", program, program / "tessora-cli", true},
      {program / "Tessora.xml.link", "LANGUAGE/Deutsch.lng", program, program / "LANGUAGE" / "Deutsch.lng", true},
      // Other files inside are written through.
      {conf / "bin" / "bank.bin", "../data/image.bin", conf, conf / "data" / "image.bin", false},
  };
  // The running program itself, through a second name of it beside the
  // settings (only where the file system allows the hard link).
  if (::link(fs::canonical("/proc/self/exe").c_str(), (program / "self").c_str()) == 0)
    cases.push_back({program / "Tessora.xml.link", "self", program, program / "self", true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link.string() + " -> " + c.says);
    if (!c.refused) Write(c.target, "old");
    const std::string before = Read(c.target);
    fs::remove(c.link);
    fs::create_symlink(c.says, c.link);
    const Write_Result r = Atomic_Write_File(c.link.string(), "new", c.home.string());
    EXPECT_EQ(r.Ok, !c.refused) << r.Error;
    EXPECT_TRUE(fs::is_symlink(c.link));
    if (c.refused) {
      EXPECT_EQ(Read(c.target), before);
      EXPECT_NE(r.Reason.find("\"" + c.link.string() + "\" is a link to \"" + c.says + "\""), std::string::npos)
          << r.Reason;
      EXPECT_NE(r.Reason.find("another of the program's own files; nothing was written"), std::string::npos)
          << r.Reason;
    } else {
      EXPECT_EQ(Read(c.target), "new");
    }
    fs::remove(c.link);
  }
  // A file written through its own link (ParGen.xml kept elsewhere inside)
  // is not "another" file.
  fs::rename(conf / "ParGen.xml", conf / "data" / "ParGen.xml");
  fs::create_symlink("data/ParGen.xml", conf / "ParGen.xml");
  EXPECT_TRUE(Atomic_Write_File((conf / "ParGen.xml").string(), "<Par_Gen>new</Par_Gen>", conf.string()));
  EXPECT_EQ(Read(conf / "data" / "ParGen.xml"), "<Par_Gen>new</Par_Gen>");
  Set_Program_Files({}, {});
}

namespace {
bool g_cloexec_seen = false;
bool g_cloexec_all = true;
ssize_t Write_Checking_Close_On_Exec(int fd, const void* data, size_t size) {
  g_cloexec_seen = true;
  const int flags = ::fcntl(fd, F_GETFD);
  g_cloexec_all = g_cloexec_all && flags >= 0 && (flags & FD_CLOEXEC) != 0;
  return ::write(fd, data, size);
}
}  // namespace

// A program started while a file is being written (the updater) must not
// inherit the temporary file: it would hold the file, and its lock, open.
TEST(Atomic_File_Walk, TemporaryFilesAreClosedOnExec) {
  Temp_Folder dir;
  {
    Calls_Override o;
    Atomic_File_System_Calls().Write = &Write_Checking_Close_On_Exec;
    Atomic_Batch batch;
    fs::create_directories(dir.Path / "bin");
    batch.Add((dir.Path / "ParGen.xml").string(), "a", dir.Path.string());
    batch.Add((dir.Path / "bin" / "bank.bin").string(), "b", dir.Path.string());
    batch.Replace();
    EXPECT_TRUE(batch.Result(0)) << batch.Result(0).Error;
    EXPECT_TRUE(batch.Result(1)) << batch.Result(1).Error;
  }
  EXPECT_TRUE(g_cloexec_seen);
  EXPECT_TRUE(g_cloexec_all);
}
