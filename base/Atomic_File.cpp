#include "base/Atomic_File.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <dirent.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace tessora {

Atomic_File_Calls& Atomic_File_System_Calls() {
  static Atomic_File_Calls calls{&::write, &::access, &::stat, &::lstat, &::fsync};
  return calls;
}

namespace {
Write_Result Fail_Because(const std::string& path, const std::string& reason) {
  return Write_Result{false, "Cannot write \"" + path + "\": " + reason, path, reason};
}

Write_Result Fail(const std::string& path, int err) { return Fail_Because(path, std::strerror(err)); }

std::string Folder_Of(const std::string& path) {
  auto pos = path.find_last_of('/');
  if (pos == std::string::npos) return ".";
  if (pos == 0) return "/";
  return path.substr(0, pos);
}

std::string Name_Of(const std::string& path) {
  auto pos = path.find_last_of('/');
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string Joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool Read_Link(const std::string& path, std::string& target) {
  std::vector<char> buf(PATH_MAX + 1);
  const ssize_t n = ::readlink(path.c_str(), buf.data(), PATH_MAX);
  if (n < 0) return false;
  target.assign(buf.data(), static_cast<size_t>(n));
  return true;
}

// Follows symbolic links from `path` to the file they finally name (which
// need not exist yet). False with errno set when a link cannot be read, when
// lstat fails for any reason but "does not exist", and (ELOOP) for a loop or
// too long a chain.
bool Resolve_Links(const Atomic_File_Calls& calls, const std::string& path, std::string& resolved) {
  resolved = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (calls.Lstat(resolved.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    std::string next;
    if (!Read_Link(resolved, next)) return false;
    if (next.empty()) return true;
    if (next[0] != '/') next = Folder_Of(resolved) + "/" + next;
    resolved = next;
  }
  errno = ELOOP;
  return false;
}

bool Real_Path(const std::string& path, std::string& real) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return false;
  real = r;
  std::free(r);
  return true;
}

bool Is_Inside(const std::string& real_folder, const std::string& real_home) {
  if (real_home == "/") return true;
  return real_folder == real_home ||
         (real_folder.size() > real_home.size() && real_folder.compare(0, real_home.size(), real_home) == 0 &&
          real_folder[real_home.size()] == '/');
}

// Why a path that leads outside `home` is refused: the first symbolic link on
// the way from `home` to the file, what it says, and where it finally leads.
std::string Outside_Reason(const std::string& path, const std::string& home, const std::string& final_target) {
  std::string prefix = home;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  if (path.compare(0, prefix.size() + 1, prefix + "/") == 0) {
    size_t pos = prefix.size() + 1;
    while (pos <= path.size()) {
      size_t end = path.find('/', pos);
      if (end == std::string::npos) end = path.size();
      const std::string part = path.substr(0, end);
      struct stat st {};
      std::string says;
      if (end > pos && ::lstat(part.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && Read_Link(part, says)) {
        std::string reason = "\"" + part + "\" is a link to \"" + says + "\"";
        if (says != final_target) reason += ", which leads to \"" + final_target + "\"";
        return reason + ", outside the folder \"" + home + "\"; nothing was written";
      }
      pos = end + 1;
    }
  }
  return "it leads to \"" + final_target + "\", outside the folder \"" + home + "\"; nothing was written";
}

// Removes ".<name>.tmp-XXXXXX" files that an interrupted write left in
// `folder`. A writer holds a lock on its temporary file from its creation to
// the rename, and the lock ends with the process: a file that can be locked
// belongs to no living writer. One that cannot be opened is left as it is.
void Remove_Stale_Temporaries(const std::string& folder, const std::string& name) {
  const std::string prefix = "." + name + ".tmp-";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string entry = e->d_name;
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string full = folder + "/" + entry;
    // Never through a link, never blocking on a FIFO.
    int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = ::open(full.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {}, now {};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(full.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino)
      ::unlink(full.c_str());
    ::close(fd);
  }
  ::closedir(dir);
}

// Creates the temporary file from `templ` (mkstemp's XXXXXX at its end) and
// locks it. A clean-up of another writer may have locked and removed the
// fresh file before this lock: then the lock holds a file without a name,
// and another one is made.
int Create_Locked_Temporary(std::string& templ) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    const int fd = ::mkstemp(buf.data());
    if (fd < 0) return -1;
    struct stat st {};
    int locked;
    do locked = ::flock(fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
      templ.assign(buf.data());
      return fd;
    }
    const int err = errno;
    ::close(fd);
    // A file system without locks (rare): the file stays unprotected, as
    // every temporary file of a writer without locks is.
    if (locked != 0 && (err == ENOLCK || err == EOPNOTSUPP || err == EINVAL)) {
      const int plain = ::open(buf.data(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
      if (plain >= 0) templ.assign(buf.data());
      return plain;
    }
  }
  errno = EEXIST;
  return -1;
}
// Runs work(0) ... work(n - 1), on several threads when there are many: a
// file system confirms flushes that wait at the same time with one commit of
// its journal, where flushes one after the other wait for one commit each.
template <typename Work>
void In_Parallel(size_t n, const Work& work) {
  constexpr size_t kThreads = 16;
  if (n < 3) {
    for (size_t i = 0; i < n; ++i) work(i);
    return;
  }
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i; (i = next++) < n;) work(i);
  };
  std::vector<std::thread> threads;
  for (size_t t = 0; t < std::min(kThreads, n) - 1; ++t) {
    try {
      threads.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // as many as the system gives; this thread works too
    }
  }
  worker();
  for (std::thread& t : threads) t.join();
}
}  // namespace

Atomic_Batch::~Atomic_Batch() { Discard("the write was not completed"); }

void Atomic_Batch::Drop(Entry& e, const Write_Result& why) {
  if (e.Fd >= 0) ::close(e.Fd);
  e.Fd = -1;
  if (!e.Tmp.empty()) ::unlink(e.Tmp.c_str());
  e.Result = why;
  e.Done = true;
}

size_t Atomic_Batch::Add(const std::string& link_path, std::string_view bytes, const std::string& home) {
  entries_.emplace_back();
  const size_t index = entries_.size() - 1;
  Entry& entry = entries_.back();
  auto refuse = [&](const Write_Result& r) {
    entry.Result = r;
    entry.Done = true;
    return index;
  };
  const Atomic_File_Calls& calls = Atomic_File_System_Calls();
  // Errors name the path the caller gave; the work happens on the link's target.
  const std::string& shown = link_path;
  entry.Shown = shown;
  std::string followed;
  if (!Resolve_Links(calls, link_path, followed)) return refuse(Fail(shown, errno));
  const std::string name = Name_Of(followed);
  if (name.empty() || name == "." || name == "..") return refuse(Fail(shown, EISDIR));

  // The folder the file really lands in, every link on the way resolved; it
  // must lie inside the file's own folder.
  std::string folder;
  if (!Real_Path(Folder_Of(followed), folder)) return refuse(Fail(shown, errno));
  const std::string path = Joined(folder, name);
  if (!home.empty()) {
    std::string real_home;
    if (!Real_Path(home, real_home)) return refuse(Fail(shown, errno));
    if (!Is_Inside(folder, real_home)) return refuse(Fail_Because(shown, Outside_Reason(link_path, home, path)));
  }
  const bool through_link = followed != link_path;

  struct stat old {};
  bool had_old = false;
  if (calls.Stat(path.c_str(), &old) == 0) {
    had_old = true;
  } else if (errno != ENOENT) {
    // Not knowing the old file's kind and permissions is no reason to guess.
    return refuse(Fail(shown, errno));
  }
  if (had_old) {
    if (S_ISDIR(old.st_mode)) return refuse(Fail(shown, EISDIR));
    // A link to a device or a FIFO (say /dev/null) must not make the write
    // replace that node in its own folder; such a node right at the path is
    // replaced like a file.
    if (!S_ISREG(old.st_mode) && through_link) return refuse(Fail_Because(shown, "it is not a regular file"));
    if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return refuse(Fail(shown, EACCES));
    if (calls.Access(path.c_str(), W_OK) != 0) return refuse(Fail(shown, errno));
  }

  Remove_Stale_Temporaries(folder, name);
  std::string tmp = folder + "/." + name + ".tmp-XXXXXX";
  const int fd = Create_Locked_Temporary(tmp);
  if (fd < 0) return refuse(Fail(shown, errno));
  entry.Path = path;
  entry.Folder = folder;
  entry.Tmp = tmp;
  entry.Fd = fd;

  auto abort_because = [&](const std::string& reason) {
    Drop(entry, Fail_Because(shown, reason));
    return index;
  };
  auto abort_with = [&](int err) { return abort_because(std::strerror(err)); };

  // Same permissions as the file it replaces; a new file gets the usual ones.
  mode_t mode;
  if (had_old) {
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) return abort_with(errno);

  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = calls.Write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abort_with(errno);
    }
    // Nothing written and no error: the device takes no more (it would loop forever).
    if (n == 0) return abort_because("the system wrote nothing (" + std::to_string(left) + " bytes left)");
    p += n;
    left -= static_cast<size_t>(n);
  }
  // The disk may start on it now; the flush below waits for it. (Only a hint:
  // its failure changes nothing.)
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  return index;
}

size_t Atomic_Batch::Add_Failure(const Write_Result& why) {
  entries_.emplace_back();
  entries_.back().Result = why;
  entries_.back().Done = true;
  return entries_.size() - 1;
}

bool Atomic_Batch::Flush() {
  const Atomic_File_Calls& calls = Atomic_File_System_Calls();
  std::vector<Entry*> waiting;
  bool all = true;
  for (Entry& e : entries_) {
    if (e.Done) all = all && e.Result.Ok;
    else if (!e.Flushed) waiting.push_back(&e);
  }
  std::vector<int> errors(waiting.size(), 0);
  In_Parallel(waiting.size(), [&](size_t i) {
    if (calls.Fsync(waiting[i]->Fd) != 0) errors[i] = errno;
  });
  for (size_t i = 0; i < waiting.size(); ++i) {
    Entry& e = *waiting[i];
    if (errors[i] != 0) {
      Drop(e, Fail(e.Shown, errors[i]));
      all = false;
      continue;
    }
    // The descriptor is closed (and its error seen) before the rename; a
    // second one keeps the temporary file locked until then.
    const int lock = ::fcntl(e.Fd, F_DUPFD_CLOEXEC, 0);
    if (::close(e.Fd) != 0) {
      const int err = errno;
      e.Fd = lock;
      Drop(e, Fail(e.Shown, err));
      all = false;
      continue;
    }
    e.Fd = lock;
    e.Flushed = true;
  }
  return all;
}

void Atomic_Batch::Replace() {
  Flush();
  const Atomic_File_Calls& calls = Atomic_File_System_Calls();
  std::vector<size_t> ready;
  std::unordered_set<std::string> targets;
  bool distinct = true;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].Done || !entries_[i].Flushed) continue;
    ready.push_back(i);
    distinct = targets.insert(entries_[i].Path).second && distinct;
  }
  // Renames of different files wait for the file system's journal as
  // flushes do, so they go side by side too; one file named twice is
  // replaced in the order given.
  std::vector<int> errors(ready.size(), 0);
  auto rename_one = [&](size_t k) {
    Entry& e = entries_[ready[k]];
    if (::rename(e.Tmp.c_str(), e.Path.c_str()) != 0) errors[k] = errno;
  };
  if (distinct) {
    In_Parallel(ready.size(), rename_one);
  } else {
    for (size_t k = 0; k < ready.size(); ++k) rename_one(k);
  }
  std::vector<size_t> renamed;
  for (size_t k = 0; k < ready.size(); ++k) {
    Entry& e = entries_[ready[k]];
    if (errors[k] != 0) {
      Drop(e, Fail(e.Shown, errors[k]));
      continue;
    }
    e.Tmp.clear();
    if (e.Fd >= 0) ::close(e.Fd);
    e.Fd = -1;
    e.Result = {};
    e.Done = true;
    renamed.push_back(ready[k]);
  }
  // Make the renames durable, each folder once. The new contents are in
  // place now; a failure here cannot bring the old files back, but the user
  // must not be told that they are safely saved.
  std::vector<std::string> folders;
  std::unordered_set<std::string> seen;
  for (size_t i : renamed)
    if (seen.insert(entries_[i].Folder).second) folders.push_back(entries_[i].Folder);
  std::vector<int> folder_errors(folders.size(), 0);
  In_Parallel(folders.size(), [&](size_t k) {
    const int dfd = ::open(folders[k].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
      // A folder the user may write to but not read cannot be opened for the
      // flush; the rename is as durable as the system makes it.
      if (errno != EACCES) folder_errors[k] = errno;
      return;
    }
    // EINVAL: this file system cannot flush a folder at all.
    if (calls.Fsync(dfd) != 0 && errno != EINVAL) folder_errors[k] = errno;
    ::close(dfd);
  });
  for (size_t k = 0; k < folders.size(); ++k) {
    if (folder_errors[k] == 0) continue;
    for (size_t j : renamed) {
      Entry& e = entries_[j];
      if (e.Folder != folders[k]) continue;
      e.Result = Fail_Because(e.Shown, std::string("the folder \"") + folders[k] +
                                           "\" could not be flushed to disk: " + std::strerror(folder_errors[k]));
      e.Result.Reason = std::strerror(folder_errors[k]);
      e.Result.Replaced = true;
    }
  }
}

void Atomic_Batch::Discard(const std::string& reason) {
  for (Entry& e : entries_)
    if (!e.Done) Drop(e, Fail_Because(e.Shown, reason));
}

Write_Result Atomic_Write_File(const std::string& link_path, std::string_view bytes, const std::string& home) {
  Atomic_Batch batch;
  batch.Add(link_path, bytes, home);
  batch.Replace();
  return batch.Result(0);
}

Write_Result Atomic_Write_File(const std::string& path, std::string_view bytes) {
  return Atomic_Write_File(path, bytes, Folder_Of(path));
}

Keep_Result Keep_Bad_Copy(const std::string& path) {
  auto fail = [&](const std::string& kept, int err) {
    Keep_Result r;
    r.Ok = false;
    r.File = kept;
    r.Reason = std::strerror(err);
    r.Error = "Cannot keep \"" + path + "\" as \"" + kept + "\": " + r.Reason;
    return r;
  };
  auto kept_as = [](const std::string& kept) {
    Keep_Result r;
    r.Kept = kept;
    return r;
  };
  const std::string first = path + ".bad";

  struct stat at_path {};
  if (::lstat(path.c_str(), &at_path) != 0) return errno == ENOENT ? Keep_Result{} : fail(first, errno);
  // Through a symbolic link the kept copy is the content of the file the
  // link names, which is what a save through the link replaces.
  const bool linked = S_ISLNK(at_path.st_mode);
  std::string source = path;
  if (linked) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return errno == ENOENT ? Keep_Result{} : fail(first, errno);
    source = real;
    std::free(real);
  }
  struct stat file {};
  if (::stat(source.c_str(), &file) != 0) return errno == ENOENT ? Keep_Result{} : fail(first, errno);

  constexpr int kMost_Kept = 1000;
  for (int n = 0; n < kMost_Kept; ++n) {
    const std::string kept = n == 0 ? first : first + "." + std::to_string(n);
    struct stat st {};
    if (::lstat(kept.c_str(), &st) == 0) {
      if (st.st_dev == file.st_dev && st.st_ino == file.st_ino) return kept_as(kept);  // kept before
      continue;
    }
    if (errno != ENOENT) return fail(kept, errno);
    // link() never replaces: a name taken meanwhile gives EEXIST.
    if (::link(source.c_str(), kept.c_str()) == 0) return kept_as(kept);
    if (errno == EEXIST) continue;
    const int link_error = errno;
    if (linked) return fail(kept, link_error);
    // No hard links here (some file systems): move the file, never over another one.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) return kept_as(kept);
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return fail(kept, errno);
    // Nor an exclusive rename: the name was free a moment ago.
    if (::rename(source.c_str(), kept.c_str()) == 0) return kept_as(kept);
    return fail(kept, errno);
  }
  return fail(first, EEXIST);
}

}  // namespace tessora
