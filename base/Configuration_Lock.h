#pragma once
#include <string>

namespace tessora {

// An advisory lock on a configuration folder, held around every
// read-modify-write of its ParGen.xml (tessora-cli set and import, the OK of
// Set Communication), so that two changes made at once both land: the second
// one reads the file only after the first has replaced it. The lock is an
// exclusive flock on the folder itself (no lock file appears in the folder);
// it ends with the object, or with the process. A writer holds the lock only
// for one read, check and write.
class Configuration_Lock {
 public:
  Configuration_Lock() = default;
  Configuration_Lock(const Configuration_Lock&) = delete;
  Configuration_Lock& operator=(const Configuration_Lock&) = delete;
  Configuration_Lock(Configuration_Lock&& other) noexcept
      : fd_(other.fd_), error_(other.error_), without_locks_(other.without_locks_) {
    other.fd_ = -1;
  }
  Configuration_Lock& operator=(Configuration_Lock&& other) noexcept;
  ~Configuration_Lock() { Unlock(); }

  // Waits for and takes the lock of `folder`: without end when `wait_ms` is
  // negative (the command line), at most `wait_ms` milliseconds otherwise (a
  // window, whose event loop must not hang on a writer that never ends; then
  // Error() is EWOULDBLOCK). False with `reason` (the system's) when the
  // folder cannot be opened or locked. On a file system that has no locks at
  // all (some network shares: flock fails with ENOLCK, EOPNOTSUPP or EINVAL)
  // it gives true without a lock: Locked() false, Without_Locks() true; the
  // caller writes as every write did before locks, and may say so.
  bool Lock(const std::string& folder, std::string& reason, int wait_ms = -1);
  void Unlock();
  bool Locked() const { return fd_ >= 0; }
  // The last Lock succeeded without a lock: the folder's file system has none.
  bool Without_Locks() const { return without_locks_; }
  // errno of the last Lock that failed (ENOENT: there is no such folder).
  int Error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
  bool without_locks_ = false;
};

// The flock call of Configuration_Lock, replaceable by tests to play a file
// system without locks (ENOLCK, EOPNOTSUPP, EINVAL).
using Flock_Function = int (*)(int fd, int operation);
Flock_Function& Configuration_Flock();

}  // namespace tessora
