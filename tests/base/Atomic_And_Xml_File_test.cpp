#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "base/Atomic_File.h"
#include "base/Configuration_Lock.h"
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
  Write_Result r = Atomic_Write_File(target.string(), "new", dir.Path.string());
  EXPECT_FALSE(r.Ok);
  EXPECT_NE(r.Error.find(target.string()), std::string::npos) << r.Error;
  EXPECT_EQ(Read(target), "old");
  // A folder where the file must go.
  Write_Result r2 = Atomic_Write_File((dir.Path / "missing" / "x.xml").string(), "new", dir.Path.string());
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
  ASSERT_TRUE(Atomic_Write_File(target.string(), std::string("a\0b", 3), dir.Path.string()));
  EXPECT_EQ(Read(target), std::string("a\0b", 3));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A new file gets 0666 less the file-creation mask the process has now (a
// ParGen.xml must not become world-writable), and the write leaves the mask
// as it was.
TEST(Atomic_File, NewFileFollowsTheCurrentUmask) {
  Temp_Folder dir;
  const mode_t saved = ::umask(027);
  for (const mode_t mask : {mode_t(027), mode_t(002), mode_t(077)}) {
    ::umask(mask);
    const fs::path target = dir.Path / ("new" + std::to_string(mask));
    ASSERT_TRUE(Atomic_Write_File(target.string(), "x", dir.Path.string()));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << std::oct << mask;
    EXPECT_EQ(::umask(mask), mask) << "the mask changed";
  }
  ::umask(saved);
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

namespace {
// Replaces one system call of the atomic write for the life of the object.
struct Calls_Override {
  Atomic_File_Calls saved = Atomic_File_System_Calls();
  ~Calls_Override() { Atomic_File_System_Calls() = saved; }
};

int Count_Entries(const fs::path& folder) {
  int n = 0;
  for (auto& e : fs::directory_iterator(folder)) (void)e, ++n;
  return n;
}
}  // namespace

// A write() that reports 0 bytes written (a full or broken device) used to
// loop for ever; an access() failure named "Permission denied" whatever the
// reason was.
TEST(Atomic_File, SystemFaultsEndTheWriteWithTheirReason) {
  Temp_Folder dir;
  const fs::path target = dir.Path / "ParGen.xml";
  Write(target, "old");
  {
    Calls_Override o;
    Atomic_File_System_Calls().Write = [](int, const void*, size_t) -> ssize_t { return 0; };
    Write_Result r = Atomic_Write_File(target.string(), "new", dir.Path.string());
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Error.find("wrote nothing"), std::string::npos) << r.Error;
  }
  for (int err : {EROFS, EIO}) {
    Calls_Override o;
    static int injected;
    injected = err;
    Atomic_File_System_Calls().Access = [](int, const char*, int) {
      errno = injected;
      return -1;
    };
    Write_Result r = Atomic_Write_File(target.string(), "new", dir.Path.string());
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Error.find(std::strerror(err)), std::string::npos) << r.Error;
    EXPECT_EQ(r.Error.find(std::strerror(EACCES)), std::string::npos) << r.Error;
  }
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(Count_Entries(dir.Path), 1);
}

TEST(Atomic_File, SymbolicLinkIsWrittenThroughAndStaysALink) {
  Temp_Folder dir;
  fs::create_directories(dir.Path / "real");
  fs::create_directories(dir.Path / "links");
  Write(dir.Path / "real" / "Tessora.xml", "old");
  // A chain: an absolute link to a relative one.
  fs::create_symlink("../real/Tessora.xml", dir.Path / "links" / "rel.xml");
  fs::create_symlink(dir.Path / "links" / "rel.xml", dir.Path / "links" / "Tessora.xml");
  const std::string home = dir.Path.string();  // both folders lie inside it
  ASSERT_TRUE(Atomic_Write_File((dir.Path / "links" / "Tessora.xml").string(), "new", home));
  EXPECT_TRUE(fs::is_symlink(dir.Path / "links" / "Tessora.xml"));
  EXPECT_TRUE(fs::is_symlink(dir.Path / "links" / "rel.xml"));
  EXPECT_EQ(Read(dir.Path / "real" / "Tessora.xml"), "new");
  EXPECT_EQ(Count_Entries(dir.Path / "links"), 2);
  EXPECT_EQ(Count_Entries(dir.Path / "real"), 1);
  // A link whose target does not exist yet creates the target.
  fs::create_symlink("later.xml", dir.Path / "real" / "dangling.xml");
  ASSERT_TRUE(Atomic_Write_File((dir.Path / "real" / "dangling.xml").string(), "x", home));
  EXPECT_TRUE(fs::is_symlink(dir.Path / "real" / "dangling.xml"));
  EXPECT_EQ(Read(dir.Path / "real" / "later.xml"), "x");
  // A link to something that is no file (here a FIFO) is refused, never replaced.
  ASSERT_EQ(::mkfifo((dir.Path / "real" / "pipe").c_str(), 0600), 0);
  fs::create_symlink(dir.Path / "real" / "pipe", dir.Path / "links" / "pipe.xml");
  EXPECT_FALSE(Atomic_Write_File((dir.Path / "links" / "pipe.xml").string(), "x", home));
  EXPECT_TRUE(fs::is_fifo(dir.Path / "real" / "pipe"));
}

TEST(Atomic_File, LeftoverTemporariesOfTheFileAreRemoved) {
  Temp_Folder dir;
  const char* stale[] = {".bank.bin.tmp-Ab12Cd", ".bank.bin.tmp-zzzzzz"};
  const char* kept[] = {".ParGen.xml.tmp-Ab12Cd", ".bank.bin.tmp-toolong", "bank.bin.tmp-Ab12Cd"};
  for (const char* n : stale) Write(dir.Path / n, "half");
  for (const char* n : kept) Write(dir.Path / n, "other");
  ASSERT_TRUE(Atomic_Write_File((dir.Path / "bank.bin").string(), "image", dir.Path.string()));
  for (const char* n : stale) EXPECT_FALSE(fs::exists(dir.Path / n)) << n;
  for (const char* n : kept) EXPECT_TRUE(fs::exists(dir.Path / n)) << n;
}

// Two writers of one file: the clean-up of one must not take the temporary
// file of the other while that one is still writing (it then failed with "No
// such file or directory"). A living writer holds a lock on its temporary
// file; what nobody holds is a leftover and goes.
TEST(Atomic_File, TemporaryFileOfALivingWriterIsKept) {
  Temp_Folder dir;
  const fs::path held = dir.Path / ".bank.bin.tmp-Live01";
  const fs::path left = dir.Path / ".bank.bin.tmp-Dead01";
  Write(held, "half of another writer's image");
  Write(left, "half of a crashed writer's image");
  const int fd = ::open(held.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);  // as the other writer holds it
  ASSERT_TRUE(Atomic_Write_File((dir.Path / "bank.bin").string(), "image", dir.Path.string()));
  EXPECT_TRUE(fs::exists(held));
  EXPECT_FALSE(fs::exists(left));
  ::close(fd);  // that writer ends without renaming: its file is a leftover now
  ASSERT_TRUE(Atomic_Write_File((dir.Path / "bank.bin").string(), "image 2", dir.Path.string()));
  EXPECT_FALSE(fs::exists(held));
  EXPECT_EQ(Read(dir.Path / "bank.bin"), "image 2");
}

// Many files, each replaced atomically, with the flushes done together: a
// file that fails keeps its old content and says why, the others are
// replaced; a batch that is discarded (or dropped) changes nothing; no
// temporary file is left in any case.
TEST(Atomic_File, BatchReplacesEachFileOrLeavesItAsItWas) {
  Temp_Folder dir;
  std::vector<fs::path> files;
  for (int i = 0; i < 6; ++i) {
    fs::create_directories(dir.Path / ("F" + std::to_string(i)));
    files.push_back(dir.Path / ("F" + std::to_string(i)) / "bank.bin");
    Write(files.back(), "old " + std::to_string(i));
  }
  fs::create_directories(dir.Path / "F5" / "bank.bin.dir");
  auto all_entries = [&] {
    int n = 0;
    for (auto& e : fs::recursive_directory_iterator(dir.Path)) (void)e, ++n;
    return n;
  };
  const int entries = all_entries();
  {
    // The flush of the file of F2 fails (its content ends in "2").
    Calls_Override o;
    Atomic_File_System_Calls().Fsync = [](int fd) {
      char last = 0;
      struct stat st {};
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last == '2') {
        errno = EIO;
        return -1;
      }
      return 0;
    };
    Atomic_Batch batch;
    for (size_t i = 0; i < files.size(); ++i)
      EXPECT_EQ(batch.Add(files[i].string(), "new " + std::to_string(i), files[i].parent_path().string()), i);
    const size_t folder = batch.Add((dir.Path / "F5" / "bank.bin.dir").string(), "x", dir.Path.string());
    EXPECT_FALSE(batch.Result(folder));
    EXPECT_FALSE(batch.Flush());
    batch.Replace();
    for (size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(bool(batch.Result(i)), i != 2) << batch.Result(i).Error;
      EXPECT_EQ(Read(files[i]), (i == 2 ? "old " : "new ") + std::to_string(i));
    }
    EXPECT_EQ(batch.Result(2).Reason, std::strerror(EIO));
  }
  EXPECT_EQ(all_entries(), entries);
  {
    Atomic_Batch batch;
    for (const fs::path& f : files) batch.Add(f.string(), "never", f.parent_path().string());
    EXPECT_TRUE(batch.Flush());
    batch.Discard("another row was refused");
    EXPECT_EQ(batch.Result(0).Reason, "another row was refused");
  }
  {
    Atomic_Batch dropped;
    for (const fs::path& f : files) dropped.Add(f.string(), "never", f.parent_path().string());
  }
  for (size_t i = 0; i < files.size(); ++i) EXPECT_NE(Read(files[i]), "never");
  EXPECT_EQ(all_entries(), entries);
}

// A configuration folder may come from anywhere, with its links (an archive
// keeps them). A write goes through a link only when the link's final target
// stays inside the folder the file belongs to; otherwise nothing is written
// anywhere, and the error names the link and its target.
TEST(Atomic_File, LinksLeadingOutsideTheFileFolderAreRefused) {
  Temp_Folder dir;
  const fs::path conf = dir.Path / "Conf";
  const fs::path outside = dir.Path / "elsewhere";
  fs::create_directories(conf / "sub");
  fs::create_directories(outside);
  Write(outside / "victim", "precious");
  fs::create_symlink(outside / "victim", conf / "bank.bin");         // a file link, absolute
  fs::create_symlink(outside, conf / "bin");                         // a folder link
  fs::create_symlink("../elsewhere/new.xml", conf / "ParGen.xml");   // dangling, relative
  fs::create_symlink("sub/b.xml", conf / "a.xml");                   // a chain that leaves at its end
  fs::create_symlink(outside / "victim", conf / "sub" / "b.xml");
  struct Case {
    fs::path write, link;
    std::string says;
  };
  const Case cases[] = {
      {conf / "bank.bin", conf / "bank.bin", (outside / "victim").string()},
      {conf / "bin" / "bank.bin", conf / "bin", outside.string()},
      {conf / "ParGen.xml", conf / "ParGen.xml", "../elsewhere/new.xml"},
      {conf / "a.xml", conf / "a.xml", "sub/b.xml\", which leads to \"" + (outside / "victim").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write.string());
    const Write_Result r = Atomic_Write_File(c.write.string(), "image", conf.string());
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.File, c.write.string());
    EXPECT_NE(r.Reason.find("\"" + c.link.string() + "\" is a link to \"" + c.says + "\""), std::string::npos)
        << r.Reason;
    EXPECT_NE(r.Reason.find("outside the folder \"" + conf.string() + "\""), std::string::npos) << r.Reason;
  }
  EXPECT_EQ(Read(outside / "victim"), "precious");
  EXPECT_EQ(Count_Entries(outside), 1) << "nothing created where the links lead";

  // Links that stay inside are written through; so is a file whose own folder
  // is reached through a link (the link is resolved before comparing).
  fs::create_symlink("sub/target.xml", conf / "inside.xml");
  ASSERT_TRUE(Atomic_Write_File((conf / "inside.xml").string(), "in", conf.string()));
  EXPECT_EQ(Read(conf / "sub" / "target.xml"), "in");
  EXPECT_TRUE(fs::is_symlink(conf / "inside.xml"));
  fs::create_symlink(conf, dir.Path / "Conf_Link");
  ASSERT_TRUE(Atomic_Write_File((dir.Path / "Conf_Link" / "x.xml").string(), "x", (dir.Path / "Conf_Link").string()));
  EXPECT_EQ(Read(conf / "x.xml"), "x");
}

// A failing stat or lstat is not a missing file: the write stops with its
// reason. (Taken for "no file", it gave a 0600 file the mode 0644 and replaced
// a link by a regular file.)
TEST(Atomic_File, StatFailuresStopTheWrite) {
  Temp_Folder dir;
  const fs::path file = dir.Path / "ParGen.xml";
  const fs::path link = dir.Path / "link.xml";
  Write(file, "old");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink("ParGen.xml", link);
  using Stat_Call = int (*)(int, const char*, struct stat*);
  const Stat_Call failing = [](int, const char*, struct stat*) {
    errno = EIO;
    return -1;
  };
  for (Stat_Call Atomic_File_Calls::*call : {&Atomic_File_Calls::Stat, &Atomic_File_Calls::Lstat}) {
    for (const fs::path& target : {file, link}) {
      SCOPED_TRACE(target.string());
      Calls_Override o;
      Atomic_File_System_Calls().*call = failing;
      const Write_Result r = Atomic_Write_File(target.string(), "new", dir.Path.string());
      EXPECT_FALSE(r.Ok);
      EXPECT_EQ(r.Reason, std::strerror(EIO));
    }
  }
  EXPECT_EQ(Read(file), "old");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Count_Entries(dir.Path), 2);
}

// The flush of the file fails: the old file stays. The flush of the folder
// after the rename fails: the new content is in place, but the write is not
// reported as done (it used to be).
TEST(Atomic_File, FlushFailuresAreReported) {
  Temp_Folder dir;
  const fs::path file = dir.Path / "bank.bin";
  for (bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "folder" : "file");
    Write(file, "old");
    Calls_Override o;
    static bool fail_folder;
    fail_folder = folder;
    Atomic_File_System_Calls().Fsync = [](int fd) {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) == fail_folder) {
        errno = EIO;
        return -1;
      }
      return 0;
    };
    const Write_Result r = Atomic_Write_File(file.string(), "new", dir.Path.string());
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Reason, std::strerror(EIO));
    EXPECT_EQ(r.Replaced, folder);
    EXPECT_EQ(Read(file), folder ? "new" : "old");
    EXPECT_EQ(Count_Entries(dir.Path), 1);
  }
}

// Kept copies of files that could not be read are numbered and never
// replaced; keeping the same file twice gives its first kept name again.
TEST(Kept_Copies, AreNumberedAndNeverReplaced) {
  Temp_Folder dir;
  const fs::path file = dir.Path / "ParGen.xml";
  const std::string home = dir.Path.string();
  const auto bad = [&](const char* suffix) { return file.string() + ".bad" + suffix; };
  Write(file, "first");
  Keep_Result k = Keep_Bad_Copy(file.string());
  ASSERT_TRUE(k) << k.Error;
  EXPECT_EQ(k.Kept, bad(""));
  EXPECT_EQ(Keep_Bad_Copy(file.string()).Kept, bad("")) << "the same file is not kept twice";
  EXPECT_EQ(Count_Entries(dir.Path), 2);

  ASSERT_TRUE(Atomic_Write_File(file.string(), "second", home));
  EXPECT_EQ(Keep_Bad_Copy(file.string()).Kept, bad(".1"));
  Write(bad(".2"), "someone else's");
  ASSERT_TRUE(Atomic_Write_File(file.string(), "third", home));
  EXPECT_EQ(Keep_Bad_Copy(file.string()).Kept, bad(".3"));
  EXPECT_EQ(Read(bad("")), "first");
  EXPECT_EQ(Read(bad(".1")), "second");
  EXPECT_EQ(Read(bad(".2")), "someone else's");
  EXPECT_EQ(Read(bad(".3")), "third");
  EXPECT_EQ(Read(file), "third") << "the file stays until a save replaces it";

  k = Keep_Bad_Copy((dir.Path / "none.xml").string());
  EXPECT_TRUE(k);
  EXPECT_EQ(k.Kept, "");
}

// Whatever a value holds, the written file is well-formed UTF-8 XML, and every
// character XML can carry reads back unchanged (a carriage return included).
TEST(Xml_File, WrittenValuesReadBack) {
  const struct {
    std::string value, read_back;
  } cases[] = {
      {"a\rb", "a\rb"},
      {"line\r\nnext\n", "line\r\nnext\n"},
      {"<&>\"' \t", "<&>\"' \t"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {std::string("a\x01\x1F" "b", 4), "ab"},          // no XML 1.0 character: left out
      {"bad\xC3\x28utf8\xFF", "bad\xEF\xBF\xBD(utf8\xEF\xBF\xBD"},  // not UTF-8: U+FFFD
      // U+FFFF and U+FFFE cannot stand in XML: one U+FFFD each, neighbours kept.
      {"19\xEF\xBF\xBF" "2\xEF\xBF\xBE\xC3\xA9", "19\xEF\xBF\xBD" "2\xEF\xBF\xBD\xC3\xA9"},
      // The other noncharacters are characters of XML 1.0: kept.
      {"\xEF\xB7\x90 \xF0\x9F\xBF\xBF \xF4\x8F\xBF\xBF", "\xEF\xB7\x90 \xF0\x9F\xBF\xBF \xF4\x8F\xBF\xBF"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Xml_Document doc;
    doc.Append_Element("r").Append_Text_Element("v", c.value);
    const std::string xml = Xml_To_String(doc);
    Xml_Document back;
    ASSERT_NO_THROW(Load_Xml_Text(xml, "written", back)) << xml;
    EXPECT_EQ(Child_Text(Xml_Root(back), "v"), std::optional<std::string>(c.read_back));
    EXPECT_EQ(Xml_Keeps_Text(c.value), c.value == c.read_back);
  }
  Xml_Document doc;
  doc.Append_Element("r").Append_Text_Element("v", "a\rb");
  EXPECT_EQ(Xml_To_String(doc), "<r><v>a&#13;b</v></r>");
}

// A second writer of a configuration waits until the first has let go, and
// a lock ends with its object.
TEST(Configuration_Lock, ASecondWriterWaitsForTheFirst) {
  Temp_Folder dir;
  std::string reason;
  auto first = std::make_unique<Configuration_Lock>();
  ASSERT_TRUE(first->Lock(dir.Path.string(), reason)) << reason;
  std::atomic<bool> second_locked{false};
  std::thread second([&] {
    Configuration_Lock lock;
    std::string why;
    EXPECT_TRUE(lock.Lock(dir.Path.string(), why)) << why;
    second_locked = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(second_locked);
  first.reset();
  second.join();
  EXPECT_TRUE(second_locked);
  // A bounded wait gives up with EWOULDBLOCK while another holds the lock.
  Configuration_Lock holder, waiter;
  ASSERT_TRUE(holder.Lock(dir.Path.string(), reason)) << reason;
  EXPECT_FALSE(waiter.Lock(dir.Path.string(), reason, 50));
  EXPECT_EQ(waiter.Error(), EWOULDBLOCK);
  EXPECT_FALSE(waiter.Locked());
  holder.Unlock();
  EXPECT_TRUE(waiter.Lock(dir.Path.string(), reason, 50)) << reason;
  // The bounded lock is exclusive too: it keeps out another bounded lock and
  // any other flock of the folder, shared or exclusive.
  Configuration_Lock second_waiter;
  EXPECT_FALSE(second_waiter.Lock(dir.Path.string(), reason, 50));
  EXPECT_EQ(second_waiter.Error(), EWOULDBLOCK);
  for (const int operation : {LOCK_SH, LOCK_EX}) {
    const int other = ::open(dir.Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, operation | LOCK_NB), 0) << operation;
    EXPECT_EQ(errno, EWOULDBLOCK) << operation;
    ::close(other);
  }
  waiter.Unlock();
  Configuration_Lock missing;
  EXPECT_FALSE(missing.Lock((dir.Path / "missing").string(), reason));
  EXPECT_EQ(reason, std::strerror(ENOENT));
  EXPECT_EQ(Count_Entries(dir.Path), 0) << "no lock file";
}
