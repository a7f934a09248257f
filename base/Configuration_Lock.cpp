#include "base/Configuration_Lock.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tessora {

Flock_Function& Configuration_Flock() {
  static Flock_Function call = &::flock;
  return call;
}

Configuration_Lock& Configuration_Lock::operator=(Configuration_Lock&& other) noexcept {
  if (this != &other) {
    Unlock();
    fd_ = other.fd_;
    error_ = other.error_;
    without_locks_ = other.without_locks_;
    other.fd_ = -1;
  }
  return *this;
}

bool Configuration_Lock::Lock(const std::string& folder, std::string& reason, int wait_ms) {
  Unlock();
  error_ = 0;
  without_locks_ = false;
  // Not inherited by a program started meanwhile (the updater), which would
  // otherwise hold the lock after this object has let it go.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    reason = std::strerror(error_);
    return false;
  }
  int locked;
  if (wait_ms < 0) {
    do locked = Configuration_Flock()(fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
  } else {
    // Asked again every 5 ms until the time is up.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while ((locked = Configuration_Flock()(fd, LOCK_EX | LOCK_NB)) != 0 && (errno == EWOULDBLOCK || errno == EINTR) &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (locked != 0) {
    const int err = errno;
    ::close(fd);
    // A file system without locks (some network file systems): there is no
    // lock to have, and the write goes on as every write did before locks.
    if (err == ENOLCK || err == EOPNOTSUPP || err == EINVAL) {
      without_locks_ = true;
      return true;
    }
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
