#include "base/Atomic_File.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tessora {

Atomic_File_Calls& Atomic_File_System_Calls() {
  static Atomic_File_Calls calls{&::write, &::access};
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

// Follows symbolic links from `path` to the file they finally name (which
// need not exist yet). False with errno ELOOP for a loop or too long a chain.
bool Resolve_Links(const std::string& path, std::string& resolved) {
  resolved = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(resolved.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t n = ::readlink(resolved.c_str(), target.data(), PATH_MAX);
    if (n < 0) return false;
    std::string next(target.data(), static_cast<size_t>(n));
    if (next.empty()) return true;
    if (next[0] != '/') next = Folder_Of(resolved) + "/" + next;
    resolved = next;
  }
  errno = ELOOP;
  return false;
}

// Removes ".<name>.tmp-XXXXXX" files that an interrupted write left in `folder`.
void Remove_Stale_Temporaries(const std::string& folder, const std::string& name) {
  const std::string prefix = "." + name + ".tmp-";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string entry = e->d_name;
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string full = folder + "/" + entry;
    struct stat st {};
    if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(full.c_str());
  }
  ::closedir(dir);
}
}  // namespace

Write_Result Atomic_Write_File(const std::string& link_path, std::string_view bytes) {
  const Atomic_File_Calls& calls = Atomic_File_System_Calls();
  // Errors name the path the caller gave; the work happens on the link's target.
  const std::string& shown = link_path;
  std::string path;
  if (!Resolve_Links(link_path, path)) return Fail(shown, errno);

  struct stat old {};
  bool had_old = ::stat(path.c_str(), &old) == 0;
  if (had_old) {
    if (S_ISDIR(old.st_mode)) return Fail(shown, EISDIR);
    // A link to a device or a FIFO elsewhere (say /dev/null) must not make
    // the write replace that node in its own folder; such a node right at
    // the path is replaced like a file.
    if (!S_ISREG(old.st_mode) && path != link_path) return Fail_Because(shown, "it is not a regular file");
    if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return Fail(shown, EACCES);
    if (calls.Access(path.c_str(), W_OK) != 0) return Fail(shown, errno);
  }

  std::string folder = Folder_Of(path);
  std::string name = Name_Of(path);
  Remove_Stale_Temporaries(folder, name);
  std::string templ = folder + "/." + name + ".tmp-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  int fd = ::mkstemp(buf.data());
  if (fd < 0) return Fail(shown, errno);
  std::string tmp(buf.data());

  auto abort_because = [&](const std::string& reason) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return Fail_Because(shown, reason);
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
  if (::fsync(fd) != 0) return abort_with(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return Fail(shown, err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return Fail(shown, err);
  }
  // Make the rename itself durable.
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace tessora
