#include "platform/Termination_Signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace tessora {

namespace {

int g_read_fd = -1;
volatile sig_atomic_t g_write_fd = -1;

// Async-signal-safe: one write of the signal's number; a full pipe already
// holds a request to end, so a lost byte changes nothing.
extern "C" void On_Termination_Signal(int signal_number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  if (g_write_fd >= 0) {
    const ssize_t n = ::write(g_write_fd, &byte, 1);
    (void)n;
  }
  errno = saved;
}

}  // namespace

int Install_Termination_Signals() {
  if (g_read_fd >= 0) return g_read_fd;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  g_read_fd = fds[0];
  g_write_fd = fds[1];
  struct sigaction sa {};
  sa.sa_handler = On_Termination_Signal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a call that waits (an open, a read, a lock) ends with
  // EINTR, so that no wait outlasts a request to end.
  sa.sa_flags = 0;
  for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &sa, nullptr);
  return g_read_fd;
}

int Take_Termination_Signal(int fd) {
  int last = 0;
  unsigned char buffer[64];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      last = buffer[n - 1];
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return last;
  }
}

}  // namespace tessora
