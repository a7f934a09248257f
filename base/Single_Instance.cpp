/*
 * Lets one start per settings folder become the listener on a local socket and has later starts
 * signal it. Claim_For_Settings turns the settings folder into a socket path; Claim then takes a
 * lock, tries to connect, and listens only when no listener is found. The listener keeps its
 * descriptor in fd_ and the identity of its socket file in dev_ and ino_, which the destructor
 * compares before unlinking. Take_Requests serves the other end of the exchange and returns 0
 * unless a Claim ended as Server.
 */
#include "base/Single_Instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/Workspace_State.h"

namespace tessora {

namespace {

// The newline is part of the message: Read_Line stops once it has arrived, and Take_Requests
// compares the text with the newline included.
constexpr const char kRequest[] = "raise\n";
constexpr const char kAnswer[] = "ok\n";
// How long a start waits for another start that is deciding at the same moment.
constexpr int kLock_Wait_Ms = 5000;

// Owns one descriptor and closes it at the end of the scope. It must not be copied, or both copies
// would close the same number.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool Absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// A folder of this user that nobody else may enter.
bool Private_Folder(const std::string& path) {
  // lstat does not follow links, so a symbolic link to a folder fails S_ISDIR. The mask 077 covers
  // the permission bits of group and others: 0700 passes, 0750 does not.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 077) == 0;
}

// 64-bit FNV-1a. The multiplication wraps modulo 2^64, which is defined for unsigned types. Two
// starts meet only when they compute the same value, so the constants and the byte order of the
// loop must stay as they are.
uint64_t Fnv1a_64(const std::string& text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

bool Socket_Address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, because one byte must remain for the terminating
  // zero that memset has put there.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// Waits until `fd` is readable, at most `ms`; false on time-out or error.
bool Readable_Within(int fd, int ms) {
  // The end is fixed once, so a poll interrupted by a signal goes on with the time left and not
  // with the full `ms` again.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

// Reads one short line (up to its '\n'), at most `ms` in all.
std::string Read_Line(int fd, int ms) {
  std::string line;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The size is checked before each recv, which adds at most 64 bytes, so a peer that sends no
  // newline can fill the line to 63 + 64 = 127 bytes at most. On a time-out or a closed connection
  // the part received so far is returned.
  while (line.size() < 64 && line.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (!Readable_Within(fd, left > 0 ? static_cast<int>(left) : 0)) break;
    char buf[64];
    // Accepted sockets are blocking, so MSG_DONTWAIT is needed to leave all waiting to the poll
    // above and keep the deadline.
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  return line;
}

bool Send_All(int fd, const char* text) {
  size_t done = 0;
  const size_t size = std::strlen(text);
  while (done < size) {
    // MSG_NOSIGNAL turns a peer that has already closed into an error return; otherwise SIGPIPE
    // would end the program by default.
    const ssize_t n = ::send(fd, text + done, size - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string Instance_Runtime_Folder(std::string& error) {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && Absolute(xdg) && Private_Folder(xdg)) return xdg;
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp && Absolute(tmp) ? tmp : "/tmp";
  const std::string folder = Join_Path(base, "tessora-" + std::to_string(::getuid()));
  // A folder that already exists is accepted only for the moment; Private_Folder below decides
  // whether it may be used.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = folder + ": " + std::strerror(errno);
    return "";
  }
  if (!Private_Folder(folder)) {
    // Made by someone else, or open to others: a socket there could be anybody's.
    error = folder + ": not a folder of this user closed to others";
    return "";
  }
  return folder;
}

// Climbs through the parents until realpath succeeds, then appends the missing names on the way
// back. If only /home/u exists and is no link, /home/u/a/b becomes /home/u, then /home/u/a, then
// /home/u/a/b. Trailing slashes are dropped, so both spellings of a missing folder give the same
// socket name.
std::string Canonical_Folder(const std::string& path) {
  if (path.empty()) return path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    std::string result = real;
    std::free(real);
    return result;
  }
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const size_t slash = folder.rfind('/');
  if (slash == std::string::npos || folder == "/") return folder;
  const std::string parent = slash == 0 ? "/" : folder.substr(0, slash);
  return Join_Path(Canonical_Folder(parent), folder.substr(slash + 1));
}

std::string Instance_Socket_Path(const std::string& runtime_folder, const std::string& settings_folder) {
  static const char kHex[] = "0123456789abcdef";
  uint64_t h = Fnv1a_64(Canonical_Folder(settings_folder));
  std::string hex(16, '0');
  // Fills from the right, lowest four bits first, and keeps leading zeros: a hash of 0x2F would
  // give fourteen zeros and then 2f.
  for (int i = 15; i >= 0; --i, h >>= 4) hex[static_cast<size_t>(i)] = kHex[h & 0xF];
  return Join_Path(runtime_folder, "tessora-" + hex);
}

Single_Instance::~Single_Instance() {
  if (fd_ < 0) return;
  // Removed only when the file is still this listener's: a start that took
  // it for stale may already have put its own there.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) ::unlink(path_.c_str());
  ::close(fd_);
}

Single_Instance::Outcome Single_Instance::Unavailable(const std::string& why) {
  error_ = why;
  return Outcome::Unavailable;
}

Single_Instance::Outcome Single_Instance::Claim_For_Settings(const std::string& settings_folder) {
  std::string error;
  const std::string runtime = Instance_Runtime_Folder(error);
  if (runtime.empty()) return Unavailable(error);
  return Claim(Instance_Socket_Path(runtime, settings_folder));
}

Single_Instance::Outcome Single_Instance::Claim(const std::string& socket_path, int reply_wait_ms) {
  path_ = socket_path;
  sockaddr_un addr{};
  if (!Socket_Address(socket_path, addr)) return Unavailable(socket_path + ": the name is too long for a socket");

  // One start at a time decides; the lock ends with the descriptor.
  Fd lock{::open((socket_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600)};
  if (lock.fd < 0) return Unavailable(socket_path + ".lock: " + std::strerror(errno));
  // Polls the lock instead of blocking in flock, so the wait is bounded: after 500 sleeps of 10 ms
  // `waited` reaches 5000 and the next failed try gives up.
  for (int waited = 0; ::flock(lock.fd, LOCK_EX | LOCK_NB) != 0; waited += 10) {
    if (errno != EWOULDBLOCK && errno != EINTR) return Unavailable(socket_path + ".lock: " + std::strerror(errno));
    if (waited >= kLock_Wait_Ms) return Unavailable(socket_path + ".lock: held by another start");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // A running program of the same settings?
  {
    // Non-blocking: a listener whose queue is full refuses at once (EAGAIN)
    // instead of holding this start up.
    Fd ask{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (ask.fd < 0) return Unavailable(std::string("socket: ") + std::strerror(errno));
    if (::connect(ask.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      // The successful connection already shows that a listener exists, so neither a failed send
      // nor a late answer changes the outcome.
      if (Send_All(ask.fd, kRequest)) Read_Line(ask.fd, reply_wait_ms);
      return Outcome::Raised_Other;
    }
    const int err = errno;
    if (err == EAGAIN) return Outcome::Raised_Other;  // alive, only busy
    if (err == ECONNREFUSED) {
      // Left by a program that ended without removing it.
      struct stat st {};
      // The stale file has to go because bind fails on an existing name. Only a socket is removed;
      // another kind of file stays, and bind then reports it.
      if (::lstat(socket_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(socket_path.c_str());
    } else if (err != ENOENT) {
      return Unavailable(socket_path + ": " + std::strerror(err));
    }
  }

  // The first: listen.
  Fd listener{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
  if (listener.fd < 0) return Unavailable(std::string("socket: ") + std::strerror(errno));
  if (::bind(listener.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener.fd, 16) != 0)
    return Unavailable(socket_path + ": " + std::strerror(errno));
  struct stat st {};
  // Read while the lock is still held, so another start cannot replace the file first. If lstat
  // fails, dev_ and ino_ keep their old values.
  if (::lstat(socket_path.c_str(), &st) == 0) {
    dev_ = st.st_dev;
    ino_ = st.st_ino;
  }
  fd_ = listener.fd;
  // Ownership has passed to fd_; without this the destructor of `listener` would close the socket
  // on return.
  listener.fd = -1;
  return Outcome::Server;
}

// The wait applies to each connection, so three silent clients at 500 ms can hold the caller for
// about 1500 ms.
int Single_Instance::Take_Requests(int wait_ms) {
  if (fd_ < 0) return 0;
  int raise = 0;
  for (;;) {
    Fd client{::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)};
    if (client.fd < 0) {
      // ECONNABORTED concerns one client that gave up before it was accepted; others may still be
      // queued.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return raise;  // EAGAIN: nothing more waiting
    }
    if (Read_Line(client.fd, wait_ms) != kRequest) continue;
    Send_All(client.fd, kAnswer);
    ++raise;
  }
}

}  // namespace tessora
