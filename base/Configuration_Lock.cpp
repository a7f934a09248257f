#include "base/Configuration_Lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tessora {

Configuration_Lock& Configuration_Lock::operator=(Configuration_Lock&& other) noexcept {
  if (this != &other) {
    Unlock();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool Configuration_Lock::Lock(const std::string& folder, std::string& reason) {
  Unlock();
  error_ = 0;
  // Not inherited by a program started meanwhile (the updater), which would
  // otherwise hold the lock after this object has let it go.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    reason = std::strerror(error_);
    return false;
  }
  int locked;
  do locked = ::flock(fd, LOCK_EX);
  while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int err = errno;
    ::close(fd);
    // A file system without locks (some network file systems): there is no
    // lock to have, and the write goes on as every write did before locks.
    if (err == ENOLCK || err == EOPNOTSUPP || err == EINVAL) return true;
    error_ = err;
    reason = std::strerror(error_);
    return false;
  }
  fd_ = fd;
  return true;
}

void Configuration_Lock::Unlock() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace tessora
