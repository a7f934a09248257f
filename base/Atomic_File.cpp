#include "base/Atomic_File.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <dirent.h>
#include <sys/file.h>
#include <sys/random.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "base/Product.h"

namespace tessora {

namespace {
int Stat_At(int folder, const char* name, struct stat* st) { return ::fstatat(folder, name, st, AT_SYMLINK_NOFOLLOW); }
int Access_At(int folder, const char* name, int mode) { return ::faccessat(folder, name, mode, 0); }
}  // namespace

Atomic_File_Calls& Atomic_File_System_Calls() {
  static Atomic_File_Calls calls{&::write, &Access_At, &Stat_At, &Stat_At, &::fsync, nullptr};
  return calls;
}

namespace {

// The program's own files (set once at start) that no write through a link may replace.
struct Program_Files {
  std::mutex Lock;
  std::vector<std::string> Files;
  std::vector<std::string> Language_Folders;
};
Program_Files& Own_Program_Files() {
  static Program_Files files;
  return files;
}

// A descriptor closed with its owner.
struct Fd {
  int V = -1;
  Fd() = default;
  explicit Fd(int v) : V(v) {}
  Fd(Fd&& o) noexcept : V(std::exchange(o.V, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      Reset();
      V = std::exchange(o.V, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }
  void Reset() {
    if (V >= 0) ::close(V);
    V = -1;
  }
  int Release() { return std::exchange(V, -1); }
};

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

// The parts of a path between its separators; "." and empty parts left out.
std::vector<std::string> Parts_Of(const std::string& path) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    if (end > pos) {
      std::string part = path.substr(pos, end - pos);
      if (part != ".") parts.push_back(std::move(part));
    }
    pos = end + 1;
  }
  return parts;
}

// `path` as an absolute path, spelled as given (links not resolved).
std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::vector<char> buf(PATH_MAX + 1);
  if (!::getcwd(buf.data(), buf.size())) return path;
  return Joined(buf.data(), path);
}

// True with `rest` set when `parts` begins with `prefix`.
bool Starts_With(const std::vector<std::string>& parts, const std::vector<std::string>& prefix,
                 std::vector<std::string>& rest) {
  if (parts.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), parts.begin())) return false;
  rest.assign(parts.begin() + static_cast<long>(prefix.size()), parts.end());
  return true;
}

bool Read_Link(const std::string& path, std::string& target) {
  std::vector<char> buf(PATH_MAX + 1);
  const ssize_t n = ::readlink(path.c_str(), buf.data(), PATH_MAX);
  if (n < 0) return false;
  target.assign(buf.data(), static_cast<size_t>(n));
  return true;
}

bool Read_Link_At(int folder, const std::string& name, std::string& target) {
  std::vector<char> buf(PATH_MAX + 1);
  const ssize_t n = ::readlinkat(folder, name.c_str(), buf.data(), PATH_MAX);
  if (n < 0) return false;
  target.assign(buf.data(), static_cast<size_t>(n));
  return true;
}

// Follows symbolic links from `path` to the file they finally name, by path:
// only for the words of a message (the write itself never goes by path).
std::string Followed_For_Message(const std::string& path) {
  std::string resolved = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(resolved.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string next;
    if (!Read_Link(resolved, next) || next.empty()) break;
    if (next[0] != '/') next = Folder_Of(resolved) + "/" + next;
    resolved = next;
  }
  char* real = ::realpath(Folder_Of(resolved).c_str(), nullptr);
  if (!real) return resolved;
  const std::string folder = real;
  std::free(real);
  return Joined(folder, Name_Of(resolved));
}

// The link rule's words: the first symbolic link on the way from `home` to
// the file, what it says, where it finally leads, and `why` that is refused.
std::string Link_Reason(const std::string& path, const std::string& home, const std::string& final_target,
                        const std::string& why) {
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
        return reason + ", " + why + "; nothing was written";
      }
      pos = end + 1;
    }
  }
  return "it leads to \"" + final_target + "\", " + why + "; nothing was written";
}

// Why a path that leads outside `home` is refused.
std::string Outside_Reason(const std::string& path, const std::string& home) {
  return Link_Reason(path, home, Followed_For_Message(path), "outside the folder \"" + home + "\"");
}

// Where the walk of a path ended: the folder the file lies in, held open.
struct Walked {
  Fd Folder;                 // O_PATH descriptor of the file's folder
  std::string Folder_Path;   // its path, links resolved (for messages)
  std::string Name;          // the file's name in it
  bool Through_Link = false; // a symbolic link was followed on the way
};

// Walks `path` from `home` one name at a time: every folder is opened with
// O_NOFOLLOW relative to the one before, and a symbolic link is followed only
// by reading it and walking on, while every step stays inside `home` (a ".."
// may leave it only to come back down the same way). The folder the file lies
// in stays open, so nothing that changes on the way afterwards can move the
// write elsewhere. An empty result with `error` set on failure; `outside`
// tells a path that leads out of `home`.
bool Walk(const Atomic_File_Calls& calls, const std::string& path, const std::string& home, Walked& out,
          int& error, bool& outside) {
  outside = false;
  error = 0;
  Fd home_fd(::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (home_fd.V < 0) return error = errno, false;
  char* real = ::realpath(home.c_str(), nullptr);
  if (!real) return error = errno, false;
  const std::string real_home = real;
  std::free(real);
  const std::vector<std::string> home_parts = Parts_Of(real_home);
  const std::vector<std::string> given_home_parts = Parts_Of(Absolute(home));

  // The names below `home`, as the caller spelled the path or, failing that,
  // as the system resolves its folder now (the walk checks every step anyway).
  std::vector<std::string> start;
  const std::vector<std::string> path_parts = Parts_Of(Absolute(path));
  if (!Starts_With(path_parts, given_home_parts, start) && !Starts_With(path_parts, home_parts, start)) {
    char* folder = ::realpath(Folder_Of(path).c_str(), nullptr);
    if (!folder) return error = errno, false;
    const std::vector<std::string> folder_parts = Parts_Of(folder);
    std::free(folder);
    if (!Starts_With(folder_parts, home_parts, start)) return outside = true, false;
    start.push_back(Name_Of(path));
  }
  std::deque<std::string> todo(start.begin(), start.end());

  std::vector<Fd> below;             // the folders open below home, innermost last
  std::vector<std::string> names;    // their names
  size_t above = 0;                  // levels above home, on its own path (after "..")
  int steps = 0;
  // Takes an absolute link target: below home when it is spelled so, else
  // from the root, which may only lead down to home again.
  auto restart_at = [&](const std::string& target) {
    below.clear();
    names.clear();
    std::vector<std::string> rest;
    const std::vector<std::string> target_parts = Parts_Of(target);
    if (Starts_With(target_parts, given_home_parts, rest) || Starts_With(target_parts, home_parts, rest)) {
      above = 0;
    } else {
      above = home_parts.size();
      rest = target_parts;
    }
    todo.insert(todo.begin(), rest.begin(), rest.end());
  };
  auto current = [&] { return below.empty() ? home_fd.V : below.back().V; };
  bool found = false;
  while (!todo.empty()) {
    if (++steps > 4096) return error = ELOOP, false;
    const std::string name = todo.front();
    todo.pop_front();
    if (name == "..") {
      if (!below.empty()) {
        below.pop_back();
        names.pop_back();
      } else if (above < home_parts.size()) {
        ++above;
      }
      if (todo.empty()) return error = EISDIR, false;
      continue;
    }
    if (above > 0) {
      // Above home only the way back down to it is inside.
      if (todo.empty() || name != home_parts[home_parts.size() - above]) return outside = true, false;
      --above;
      continue;
    }
    const bool last = todo.empty();
    struct stat st {};
    if (calls.Lstat(current(), name.c_str(), &st) != 0) {
      if (errno == ENOENT && last) {
        out.Name = name;
        found = true;
        break;
      }
      return error = errno, false;
    }
    if (S_ISLNK(st.st_mode)) {
      std::string target;
      if (!Read_Link_At(current(), name, target)) return error = errno, false;
      if (target.empty()) return error = ENOENT, false;
      out.Through_Link = true;
      // The file's own link naming a folder ("x -> sub/") names no file.
      if (last && target.back() == '/') return error = EISDIR, false;
      if (target[0] == '/') {
        restart_at(target);
      } else {
        const std::vector<std::string> parts = Parts_Of(target);
        todo.insert(todo.begin(), parts.begin(), parts.end());
      }
      continue;
    }
    if (last) {
      out.Name = name;
      found = true;
      break;
    }
    Fd next(::openat(current(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.V < 0) {
      const int err = errno;
      // Made a link (or something else) since the lstat: look at it again.
      if (err == ELOOP || err == ENOTDIR) {
        struct stat again {};
        if (calls.Lstat(current(), name.c_str(), &again) == 0 && S_ISLNK(again.st_mode)) {
          todo.push_front(name);
          continue;
        }
      }
      return error = err, false;
    }
    below.push_back(std::move(next));
    names.push_back(name);
  }
  if (!found) return error = EISDIR, false;
  out.Folder = below.empty() ? std::move(home_fd) : std::move(below.back());
  out.Folder_Path = real_home;
  for (const std::string& n : names) out.Folder_Path = Joined(out.Folder_Path, n);
  return true;
}

bool Same_File(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The program's own file that a write through a link at `shown` would
// replace (its folder `folder`, its name `name`, the file there now
// `target`), or "". The file at `shown` itself is not another file.
std::string Own_File_Hit(const std::string& shown, const std::string& home, int folder, const std::string& name,
                         const struct stat& target) {
  std::vector<std::string> candidates = {Joined(home, kParGen_File_Name), Joined(Joined(home, "bin"), "bank.bin"),
                                         Joined(home, kHistory_File_Name), Joined(home, kSettings_File_Name),
                                         "/proc/self/exe"};
  std::vector<std::string> language_folders;
  {
    Program_Files& own = Own_Program_Files();
    std::lock_guard<std::mutex> hold(own.Lock);
    candidates.insert(candidates.end(), own.Files.begin(), own.Files.end());
    language_folders = own.Language_Folders;
  }
  struct stat at_shown {};
  const bool shown_known = ::lstat(shown.c_str(), &at_shown) == 0;
  for (const std::string& file : candidates) {
    struct stat st {}, entry {};
    if (::stat(file.c_str(), &st) != 0 || !Same_File(st, target)) continue;
    if (shown_known && ::lstat(file.c_str(), &entry) == 0 && Same_File(entry, at_shown)) continue;
    return file;
  }
  const std::string suffix = ".lng";
  if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
    struct stat here {};
    if (::fstat(folder, &here) == 0)
      for (const std::string& f : language_folders) {
        struct stat st {};
        if (::stat(f.c_str(), &st) == 0 && Same_File(st, here)) return Joined(f, name);
      }
  }
  return {};
}

// Removes ".<name>.tmp-XXXXXX" files that an interrupted write left in the
// folder. A writer holds a lock on its temporary file from its creation to
// the rename, and the lock ends with the process: a file that can be locked
// belongs to no living writer. One that cannot be opened is left as it is.
void Remove_Stale_Temporaries(int folder, const std::string& name) {
  const std::string prefix = "." + name + ".tmp-";
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return;
  }
  while (const dirent* e = ::readdir(dir)) {
    const std::string entry = e->d_name;
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) continue;
    // Never through a link, never blocking on a FIFO.
    int fd = ::openat(folder, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = ::openat(folder, entry.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {}, now {};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(folder, entry.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && Same_File(now, held))
      ::unlinkat(folder, entry.c_str(), 0);
    ::close(fd);
  }
  ::closedir(dir);
}

// Six letters or digits for a temporary file's name.
std::string Random_Suffix() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static std::atomic<unsigned> counter{0};
    std::minstd_rand gen(static_cast<unsigned>(::getpid()) * 7919u + counter++ +
                         static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(gen());
  }
  std::string s;
  for (unsigned char b : bytes) s += kLetters[b % (sizeof kLetters - 1)];
  return s;
}

// Creates the temporary file ".<name>.tmp-XXXXXX" in the folder, closed on
// exec, and locks it. A clean-up of another writer may have locked and
// removed the fresh file before this lock: then the lock holds a file
// without a name, and another one is made.
int Create_Locked_Temporary(int folder, const std::string& name, std::string& tmp_name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = "." + name + ".tmp-" + Random_Suffix();
    const int fd =
        ::openat(folder, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    struct stat st {};
    int locked;
    do locked = ::flock(fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
      tmp_name = candidate;
      return fd;
    }
    const int err = errno;
    ::close(fd);
    // A file system without locks (rare): the file stays unprotected, as
    // every temporary file of a writer without locks is.
    if (locked != 0 && (err == ENOLCK || err == EOPNOTSUPP || err == EINVAL)) {
      const int plain = ::openat(folder, candidate.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (plain >= 0) tmp_name = candidate;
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

// The file-creation mask as the process started, read by setting it and
// setting it back: safe only here, while static objects are made and no other
// thread runs yet. Used only where the running mask cannot be read.
const mode_t kStart_Umask = [] {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}();

// The file-creation mask now, read from /proc/self/status ("Umask:\t0022"),
// which leaves the mask alone: setting it to read it would change it for every
// thread of the process, and writes run on several threads at once.
mode_t Current_Umask() {
  const Fd status{::open("/proc/self/status", O_RDONLY | O_CLOEXEC)};
  if (status.V < 0) return kStart_Umask;
  char text[4096];
  size_t have = 0;
  for (;;) {
    const ssize_t n = ::read(status.V, text + have, sizeof text - 1 - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<size_t>(n);
    if (have == sizeof text - 1) break;
  }
  text[have] = '\0';
  const char* line = std::strstr(text, "\nUmask:");
  if (line == nullptr) return kStart_Umask;
  char* end = nullptr;
  const unsigned long mask = std::strtoul(line + 7, &end, 8);
  if (end == line + 7 || mask > 0777) return kStart_Umask;
  return static_cast<mode_t>(mask);
}
}  // namespace

void Set_Program_Files(const std::vector<std::string>& files, const std::vector<std::string>& language_folders) {
  Program_Files& own = Own_Program_Files();
  std::lock_guard<std::mutex> hold(own.Lock);
  own.Files = files;
  own.Language_Folders = language_folders;
}

Atomic_Batch::~Atomic_Batch() { Discard("the write was not completed"); }

void Atomic_Batch::Drop(Entry& e, const Write_Result& why) {
  if (e.Fd >= 0) ::close(e.Fd);
  e.Fd = -1;
  if (!e.Tmp.empty() && e.Folder_Fd >= 0) ::unlinkat(e.Folder_Fd, e.Tmp.c_str(), 0);
  e.Tmp.clear();
  if (e.Folder_Fd >= 0) ::close(e.Folder_Fd);
  e.Folder_Fd = -1;
  e.Result = why;
  e.Done = true;
}

size_t Atomic_Batch::Add(const std::string& link_path, std::string_view bytes, const std::string& given_home) {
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
  const std::string home = given_home.empty() ? Folder_Of(link_path) : given_home;
  if (link_path.empty() || link_path.back() == '/') return refuse(Fail(shown, EISDIR));
  {
    const std::string last = Name_Of(link_path);
    if (last == "." || last == "..") return refuse(Fail(shown, EISDIR));
  }

  Walked walked;
  int walk_error = 0;
  bool outside = false;
  if (!Walk(calls, link_path, home, walked, walk_error, outside)) {
    if (outside) return refuse(Fail_Because(shown, Outside_Reason(link_path, home)));
    return refuse(Fail(shown, walk_error));
  }
  const int folder = walked.Folder.V;
  const std::string& name = walked.Name;

  struct stat old {};
  bool had_old = false;
  if (calls.Stat(folder, name.c_str(), &old) == 0) {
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
    if (!S_ISREG(old.st_mode) && walked.Through_Link)
      return refuse(Fail_Because(shown, "it is not a regular file"));
    if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return refuse(Fail(shown, EACCES));
    if (calls.Access(folder, name.c_str(), W_OK) != 0) return refuse(Fail(shown, errno));
    // A link must not carry the write onto another file of the program.
    if (walked.Through_Link) {
      const std::string own = Own_File_Hit(shown, home, folder, name, old);
      if (!own.empty())
        return refuse(Fail_Because(
            shown, Link_Reason(link_path, home, Joined(walked.Folder_Path, name), "another of the program's own files")));
    }
  }
  if (calls.Between_Check_And_Use) calls.Between_Check_And_Use();

  Remove_Stale_Temporaries(folder, name);
  std::string tmp;
  const int fd = Create_Locked_Temporary(folder, name, tmp);
  if (fd < 0) return refuse(Fail(shown, errno));
  entry.Folder_Path = walked.Folder_Path;
  entry.Name = name;
  entry.Folder_Fd = walked.Folder.Release();
  entry.Tmp = tmp;
  entry.Fd = fd;
  struct stat folder_st {};
  if (::fstat(entry.Folder_Fd, &folder_st) == 0) {
    entry.Folder_Dev = folder_st.st_dev;
    entry.Folder_Ino = folder_st.st_ino;
  }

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
    mode = 0666 & ~Current_Umask();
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
  auto key = [](const Entry& e) {
    return std::to_string(e.Folder_Dev) + ":" + std::to_string(e.Folder_Ino) + "/" + e.Name;
  };
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].Done || !entries_[i].Flushed) continue;
    ready.push_back(i);
    distinct = targets.insert(key(entries_[i])).second && distinct;
  }
  // Renames of different files wait for the file system's journal as
  // flushes do, so they go side by side too; one file named twice is
  // replaced in the order given. Each rename happens in the folder the walk
  // holds open.
  std::vector<int> errors(ready.size(), 0);
  auto rename_one = [&](size_t k) {
    Entry& e = entries_[ready[k]];
    if (::renameat(e.Folder_Fd, e.Tmp.c_str(), e.Folder_Fd, e.Name.c_str()) != 0) errors[k] = errno;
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
  std::vector<size_t> folders;  // an entry of each folder
  std::unordered_set<std::string> seen;
  for (size_t i : renamed)
    if (seen.insert(std::to_string(entries_[i].Folder_Dev) + ":" + std::to_string(entries_[i].Folder_Ino)).second)
      folders.push_back(i);
  std::vector<int> folder_errors(folders.size(), 0);
  In_Parallel(folders.size(), [&](size_t k) {
    const int dfd = ::openat(entries_[folders[k]].Folder_Fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    const Entry& f = entries_[folders[k]];
    for (size_t j : renamed) {
      Entry& e = entries_[j];
      if (e.Folder_Dev != f.Folder_Dev || e.Folder_Ino != f.Folder_Ino) continue;
      e.Result = Fail_Because(e.Shown, std::string("the folder \"") + f.Folder_Path +
                                           "\" could not be flushed to disk: " + std::strerror(folder_errors[k]));
      e.Result.Reason = std::strerror(folder_errors[k]);
      e.Result.Replaced = true;
    }
  }
  for (size_t i : renamed) {
    Entry& e = entries_[i];
    if (e.Folder_Fd >= 0) ::close(e.Folder_Fd);
    e.Folder_Fd = -1;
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
