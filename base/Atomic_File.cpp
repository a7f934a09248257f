#include "base/Atomic_File.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tessora {

namespace {
Write_Result Fail(const std::string& path, int err) {
  return Write_Result{false, "Cannot write \"" + path + "\": " + std::strerror(err)};
}

std::string Folder_Of(const std::string& path) {
  auto pos = path.find_last_of('/');
  if (pos == std::string::npos) return ".";
  if (pos == 0) return "/";
  return path.substr(0, pos);
}
}  // namespace

Write_Result Atomic_Write_File(const std::string& path, std::string_view bytes) {
  struct stat old {};
  bool had_old = ::stat(path.c_str(), &old) == 0;
  if (had_old) {
    if (S_ISDIR(old.st_mode)) return Fail(path, EISDIR);
    if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0)
      return Fail(path, EACCES);
  }

  std::string folder = Folder_Of(path);
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  std::string templ = folder + "/." + name + ".tmp-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  int fd = ::mkstemp(buf.data());
  if (fd < 0) return Fail(path, errno);
  std::string tmp(buf.data());

  auto abort_with = [&](int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return Fail(path, err);
  };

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
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abort_with(errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return abort_with(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return Fail(path, err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return Fail(path, err);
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
