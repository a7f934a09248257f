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
  Configuration_Lock(Configuration_Lock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Configuration_Lock& operator=(Configuration_Lock&& other) noexcept;
  ~Configuration_Lock() { Unlock(); }

  // Waits for and takes the lock of `folder`: without end when `wait_ms` is
  // negative (the command line), at most `wait_ms` milliseconds otherwise (a
  // window, whose event loop must not hang on a writer that never ends; then
  // Error() is EWOULDBLOCK). False with `reason` (the system's) when the
  // folder cannot be opened or locked. On a file system that has no locks at
  // all it gives true without a lock (Locked() false).
  bool Lock(const std::string& folder, std::string& reason, int wait_ms = -1);
  void Unlock();
  bool Locked() const { return fd_ >= 0; }
  // errno of the last Lock that failed (ENOENT: there is no such folder).
  int Error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace tessora
