#pragma once
#include <string>
#include <string_view>
#include <vector>
#include <sys/stat.h>
#include <sys/types.h>

namespace tessora {

struct Write_Result {
  bool Ok = true;
  std::string Error;  // "Cannot write "<file>": <reason>" when !Ok
  std::string File;   // when !Ok: the file that was not written
  std::string Reason; // when !Ok: the system's reason, as in Error
  // When !Ok: the new content did replace the file, but the system could not
  // confirm that it is on the disk (the flush of the folder failed). Every
  // other failure leaves the old file as it was.
  bool Replaced = false;
  explicit operator bool() const { return Ok; }
};

// Replaces `path` as a whole: the bytes go to a temporary file in the same
// folder, which is flushed to disk and then renamed over the target, and the
// folder is flushed after the rename. On any failure before the rename the
// temporary file is removed and the old file stays byte-identical.
//
// `home` is the folder the file belongs to (the configuration folder for
// ParGen.xml and bin/bank.bin, the program folder for Tessora.xml). The file
// must end up inside it: a symbolic link at the path, or a linked folder on the
// way (bin -> elsewhere), is followed only when its final target lies inside
// `home` (after `home`'s own links are resolved); otherwise nothing is written
// and the error names the link and its target. A link inside is written
// through: the link stays, and the file it points to (through any chain of
// links) gets the new content, with the temporary file and the rename in that
// file's folder; unless that file is another of the program's own files (see
// Set_Program_Files), which is refused the same way.
//
// The path is walked from `home`'s descriptor one name at a time, each folder
// opened with O_NOFOLLOW relative to the one before, a link followed only by
// reading it and walking on; the file's folder stays open, and the temporary
// file is made, flushed and renamed, and the folder flushed, relative to it.
// A folder on the way that another user swaps for a link meanwhile cannot
// carry the write elsewhere. Every descriptor is closed on exec.
//
// A target without any write permission bit is refused, as a write-protected
// file is, also for a user whose rights would let the rename pass. A failing
// stat or lstat is taken for a missing file only when it says so (ENOENT); any
// other failure stops the write. Temporary files that an earlier, interrupted
// write left beside the target (".<name>.tmp-*") are removed first; a writer
// holds a lock (flock) on its own temporary file until the rename, so the
// temporary file of another process that is writing the same file right now
// is left alone, and two writers of one file both succeed (the later rename
// wins). The error names the real reason (errno of the failing call).
//
// Like every writer that renames, a save gives the path a new file: a second
// hard link to the old file keeps the old content.
Write_Result Atomic_Write_File(const std::string& path, std::string_view bytes, const std::string& home);

// The program's own files besides the ones inside `home` (ParGen.xml,
// bin/bank.bin, the update history, Tessora.xml) and the running program
// itself: the programs and the settings file by path, every "*.lng" in the
// language folders. A write through a symbolic link whose final target is one
// of them (the same device and inode) is refused, as a link leading outside
// `home` is. Set once at start (Apply_Install_Layout).
void Set_Program_Files(const std::vector<std::string>& files, const std::vector<std::string>& language_folders);

// The same for a file that belongs to the folder it is named in (`path`'s own
// folder is `home`).
Write_Result Atomic_Write_File(const std::string& path, std::string_view bytes);

// Many files replaced as Atomic_Write_File replaces one, with the flushes
// batched: every temporary file is written first, then all are flushed, then
// each is renamed over its target, then each folder is flushed once. Every
// file keeps its own atomic replace and its durability; what is saved is the
// wait for the disk between one file and the next (a file system confirms a
// flush of many files almost as fast as the flush of one).
//
//   Atomic_Batch batch;
//   for (...) batch.Add(path, bytes, home);   // checks, links, temporary file
//   if (batch.Flush() || !all_or_nothing) batch.Replace();
//   batch.Result(i) ...
//
// Each entry holds an open file (its temporary file, locked) until it is
// replaced or discarded: callers with many files mind the limit of open files.
// Entries not replaced when the batch ends are discarded: their temporary
// files are removed and their targets stay as they were.
class Atomic_Batch {
 public:
  Atomic_Batch() = default;
  Atomic_Batch(const Atomic_Batch&) = delete;
  Atomic_Batch& operator=(const Atomic_Batch&) = delete;
  ~Atomic_Batch();

  // Checks the target and writes `bytes` to a temporary file beside it (see
  // Atomic_Write_File). Returns the entry's index; its result says whether
  // this step failed (then nothing is kept for it).
  size_t Add(const std::string& path, std::string_view bytes, const std::string& home);
  // An entry that failed before its file could be written; `why` is its result.
  size_t Add_Failure(const Write_Result& why);
  // Flushes every temporary file to disk; an entry whose flush fails is
  // dropped with its reason. True when every entry so far is ready.
  bool Flush();
  // Renames every flushed entry over its target, in the order added, then
  // flushes each folder once. Flushes first when Flush was not called.
  void Replace();
  // Drops every entry not replaced yet: its temporary file is removed and its
  // result says `reason` (the old file is unchanged).
  void Discard(const std::string& reason);

  size_t Size() const { return entries_.size(); }
  const Write_Result& Result(size_t index) const { return entries_[index].Result; }

 private:
  struct Entry {
    Write_Result Result;
    std::string Shown;        // the path the caller gave, for messages
    std::string Folder_Path;  // the folder of the file that is replaced, links resolved
    std::string Name;         // the file's name in that folder
    int Folder_Fd = -1;       // that folder, held open from the walk to the rename
    dev_t Folder_Dev = 0;
    ino_t Folder_Ino = 0;
    std::string Tmp;          // the temporary file's name in that folder
    int Fd = -1;              // the temporary file, open and locked until renamed or removed
    bool Flushed = false;
    bool Done = false;   // replaced, failed or discarded
  };
  void Drop(Entry& e, const Write_Result& why);
  std::vector<Entry> entries_;
};

// The outcome of keeping a file aside; Kept is the name it is kept under.
struct Keep_Result : Write_Result {
  std::string Kept;
};

// Keeps the file at `path` under the first free name of `path` + ".bad",
// ".bad.1", ".bad.2", ... beside it, before new content is put over a file
// that could not be read or parsed. A kept copy is never replaced; when the
// file is already kept under one of these names (the same file), that name is
// given again instead of a second copy. The kept name is a second hard link
// of the file, so the old content survives even when it cannot be read now,
// and the file itself stays in place until it is replaced. Where the file
// system has no hard links the file is moved instead (not through a symbolic
// link: a linked file is never moved). A missing file needs nothing kept
// (Ok, Kept empty). On failure nothing has changed.
Keep_Result Keep_Bad_Copy(const std::string& path);

// The system calls that the write relies on, replaceable by tests to inject
// faults that a real file system rarely shows (a write that writes nothing,
// a read-only file system, an I/O error of stat or of a flush).
// Names are taken relative to the folder descriptor `folder`; neither stat
// follows a link at the name itself.
struct Atomic_File_Calls {
  ssize_t (*Write)(int fd, const void* data, size_t size);
  int (*Access)(int folder, const char* name, int mode);
  int (*Stat)(int folder, const char* name, struct stat* st);   // the file to be replaced
  int (*Lstat)(int folder, const char* name, struct stat* st);  // each name on the way
  int (*Fsync)(int fd);
  // Called after the path is checked and before the file is made (tests
  // change the folders here, as another user could).
  void (*Between_Check_And_Use)();
};
Atomic_File_Calls& Atomic_File_System_Calls();

}  // namespace tessora
