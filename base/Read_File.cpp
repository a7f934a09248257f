/*
 * Reads a whole regular file into a string through checked system calls. The path is opened once
 * and the type and size checks run on the descriptor, so the file that was checked is the file
 * that is read. A missing file is a return value, failed checks and calls go through Fail as
 * exceptions, and Fd_Closer closes the descriptor on each way out.
 */
#include "base/Read_File.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessora {

namespace {
[[noreturn]] void Fail(const std::string& path, const std::string& reason) {
  throw File_Read_Error(path, reason);
}

struct Fd_Closer {
  int fd;
  ~Fd_Closer() { ::close(fd); }
};
}  // namespace

File_Read Read_Regular_File(const std::string& path, std::string& bytes, size_t max_size) {
  bytes.clear();
  // O_NONBLOCK: opening a FIFO for reading must not wait for a writer; the
  // type check below refuses it before any read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int err = errno;
    // ENOTDIR means that something on the way to the name is not a folder, so nothing can exist at
    // the path either.
    if (err == ENOENT || err == ENOTDIR) return File_Read::Missing;
    Fail(path, std::strerror(err));
  }
  Fd_Closer closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) Fail(path, std::strerror(errno));
  if (S_ISDIR(st.st_mode)) Fail(path, "it is a folder");
  if (!S_ISREG(st.st_mode)) Fail(path, "it is not a regular file");
  if (static_cast<unsigned long long>(st.st_size) > max_size)
    Fail(path, "it is too large (" + std::to_string(st.st_size) + " bytes, at most " + std::to_string(max_size) +
                   " are read)");
  // Back to blocking reads for the regular file.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

  bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      bytes.clear();
      Fail(path, std::strerror(err));
    }
    if (n == 0) break;
    // The file may have grown since fstat, so the limit is checked again before each append and
    // bytes never exceeds max_size.
    if (bytes.size() + static_cast<size_t>(n) > max_size) {
      bytes.clear();
      Fail(path, "it is too large (more than " + std::to_string(max_size) + " bytes, at most " +
                     std::to_string(max_size) + " are read)");
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return File_Read::Read;
}

}  // namespace tessora
