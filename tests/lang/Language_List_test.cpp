/*
 * Checks how language files and their flag pictures are found in a program folder, against real
 * files, links and permission bits. Each test that touches the disk fills its own temporary
 * folder, calls the function under test on that folder's path and compares the names returned.
 * Listing order depends on the environment's collation, so a test that expects several names
 * either fixes LC_ALL before the call or sorts the result. The permission test takes one of two
 * routes, depending on whether it runs as root.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "lang/Lang_Temp_Folder.h"
#include "lang/Language_List.h"

using tessora::Flag_File_For;
using tessora::Language_Name_Of;
using tessora::List_Language_Files;
using tessora::testing::Lang_Temp_Folder;
using Names = std::vector<std::string>;

namespace {

// Pins the collation to code-point order for the test, whatever the
// developer's locale is, and puts the environment back afterwards.
class Collation_C_Utf8 {
 public:
  Collation_C_Utf8() {
    // Copied into a string before setenv, which may invalidate the pointer getenv returned. An
    // empty optional records that the variable was unset, as distinct from set to an empty text.
    if (const char* v = ::getenv("LC_ALL")) old_ = v;
    ::setenv("LC_ALL", "C.UTF-8", 1);
  }
  ~Collation_C_Utf8() {
    if (old_) ::setenv("LC_ALL", old_->c_str(), 1);
    else ::unsetenv("LC_ALL");
  }

 private:
  std::optional<std::string> old_;
};

}  // namespace

TEST(Language_List, ListsWritableRegularLngFilesWithoutRegardToCase) {
  Collation_C_Utf8 collation;
  Lang_Temp_Folder dir;
  // The literals are split after \x91 and \xB1 because a hex escape takes in every hex digit that
  // follows, and here that would be the b or the a.
  for (const char* name : {"Italiano.lng", "deutsch.lng", "English.lng", "espa\xC3\xB1ol.lng", "\xC3\x91" "b.lng",
                           "\xC3\xB1" "a.lng", "notes.txt", "English.bmp", "lng", "Upper.LNG", "English.lng.bak"})
    dir.Write(name, "STR12 = x\r\n");
  // Case is ignored in the order but not in the extension: Upper.LNG is left out. By plain bytes
  // C3 91 sorts before C3 B1, so only case folding puts the small-letter name ahead of the capital
  // one; both follow Italiano by code point.
  EXPECT_EQ(List_Language_Files(dir.Path()),
            (Names{"deutsch.lng", "English.lng", "espa\xC3\xB1ol.lng", "Italiano.lng", "\xC3\xB1" "a.lng",
                   "\xC3\x91" "b.lng"}));
}

TEST(Language_List, SkipsFoldersLinksAndReadOnlyFilesButNotHiddenOnes) {
  Lang_Temp_Folder dir;
  dir.Write("English.lng", "");
  dir.Write(".Hidden.lng", "");
  std::filesystem::create_directory(dir.File("Folder.lng"));
  std::filesystem::create_symlink(dir.File("English.lng"), dir.File("Link.lng"));
  // Missing.lng is never created, so this link has no target.
  std::filesystem::create_symlink(dir.File("Missing.lng"), dir.File("Dangling.lng"));
  ASSERT_EQ(::mkfifo(dir.File("Pipe.lng").c_str(), 0666), 0);
  dir.Write("ReadOnly.lng", "");
  ASSERT_EQ(::chmod(dir.File("ReadOnly.lng").c_str(), 0444), 0);  // skipped also for root
  dir.Write("GroupWritable.lng", "");
  ASSERT_EQ(::chmod(dir.File("GroupWritable.lng").c_str(), 0464), 0);

  Names listed = List_Language_Files(dir.Path());
  std::sort(listed.begin(), listed.end());
  // Marked read-only is no write bit at all; a group write bit is enough to be listed.
  EXPECT_EQ(listed, (Names{".Hidden.lng", "English.lng", "GroupWritable.lng"}));
}

// A program folder set up by another account: the files carry write bits, but
// not for this user. They are languages all the same.
TEST(Language_List, ListsFilesThisUserCannotWrite) {
  Lang_Temp_Folder dir;
  // Lets the unprivileged child below enter and read the folder.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  dir.Write("English.lng", "");
  dir.Write("Italiano.lng", "");
  ASSERT_EQ(::chmod(dir.File("English.lng").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir.File("Italiano.lng").c_str(), 0444), 0);
  if (::geteuid() != 0) {
    // Owned by this user, writable by the group only.
    ASSERT_EQ(::chmod(dir.File("English.lng").c_str(), 0464), 0);
    // The owner's bits alone decide for the owner: 0464 gives this user r-- even though the group
    // has rw-.
    ASSERT_NE(::access(dir.File("English.lng").c_str(), W_OK), 0);
    EXPECT_EQ(List_Language_Files(dir.Path()), Names{"English.lng"});
    return;
  }
  // Root: list as the user nobody, in a child process, through a pipe.
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    // The group goes first, since setgid would be refused once root is given up. Leaving through
    // _exit keeps the child from running destructors and the rest of the test program; the codes
    // 3, 4 and 5 tell which step failed.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    if (::access(dir.File("English.lng").c_str(), W_OK) == 0) ::_exit(4);
    std::string joined;
    for (const auto& n : List_Language_Files(dir.Path())) joined += n + "\n";
    const bool ok = ::write(out[1], joined.data(), joined.size()) == static_cast<ssize_t>(joined.size());
    ::_exit(ok ? 0 : 5);
  }
  ::close(out[1]);
  std::string got;
  char buffer[256];
  // Read returns 0 only when no write end is open, so the parent must have closed its own copy
  // before this loop.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_EQ(got, "English.lng\n");
}

TEST(Language_List, MissingOrEmptyFolderGivesNoLanguages) {
  Lang_Temp_Folder dir;
  EXPECT_TRUE(List_Language_Files(dir.Path()).empty());
  EXPECT_TRUE(List_Language_Files(dir.File("missing")).empty());
  dir.Write("file", "");
  // A path that names a file, not a folder, also gives an empty list.
  EXPECT_TRUE(List_Language_Files(dir.File("file")).empty());
}

TEST(Language_List, FlagFallsBackToDefaultThenToNone) {
  Lang_Temp_Folder dir;
  dir.Write("English.bmp", "BM");
  // A folder with a picture's name must not be taken for a flag.
  std::filesystem::create_directory(dir.File("Deutsch.bmp"));
  EXPECT_EQ(Flag_File_For(dir.Path(), "English"), "English.bmp");
  EXPECT_EQ(Flag_File_For(dir.Path(), "Italiano"), "");
  EXPECT_EQ(Flag_File_For(dir.Path(), "Deutsch"), "");

  // Written only now, so that the lookups above run without a default picture.
  dir.Write("DefaultFlag.bmp", "BM");
  EXPECT_EQ(Flag_File_For(dir.Path(), "English"), "English.bmp");
  EXPECT_EQ(Flag_File_For(dir.Path(), "Italiano"), "DefaultFlag.bmp");
  EXPECT_EQ(Flag_File_For(dir.Path(), "Deutsch"), "DefaultFlag.bmp");
  EXPECT_EQ(Flag_File_For(dir.Path(), "../English"), "DefaultFlag.bmp");
}

TEST(Language_List, NameIsTheFileNameWithoutItsExtension) {
  EXPECT_EQ(Language_Name_Of("English.lng"), "English");
  EXPECT_EQ(Language_Name_Of(".lng"), "");
  // Shorter than the four characters of ".lng": the result is empty.
  EXPECT_EQ(Language_Name_Of("x"), "");
}
