// SIGTERM, SIGINT and SIGHUP become bytes on a pipe; a call that waits when
// one arrives must end (with EINTR), not be resumed: a window stuck in such a
// wait would otherwise never honour the request to end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>

#include "platform/Termination_Signals.h"

using namespace tessora;

TEST(Termination_Signals, ASignalEndsABlockedWaitAndIsReported) {
  const int fd = Install_Termination_Signals();
  ASSERT_GE(fd, 0);
  Take_Termination_Signal(fd);
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  std::promise<pthread_t> waiter_id;
  auto waited = std::async(std::launch::async, [&] {
    waiter_id.set_value(::pthread_self());
    char byte;
    const ssize_t n = ::read(fds[0], &byte, 1);  // nobody writes: waits
    return n < 0 ? errno : 0;
  });
  const pthread_t waiter = waiter_id.get_future().get();
  // Signal until the wait has ended (the first may come before the read).
  bool ended = false;
  for (int i = 0; i < 40 && !ended; ++i) {
    ::pthread_kill(waiter, SIGTERM);
    ended = waited.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready;
  }
  if (!ended) {
    // The wait was resumed after each signal: free it, then fail.
    const char byte = 0;
    ASSERT_EQ(::write(fds[1], &byte, 1), 1);
  }
  const int error = waited.get();
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_TRUE(ended) << "the wait outlasted SIGTERM";
  EXPECT_EQ(error, EINTR);
  EXPECT_EQ(Take_Termination_Signal(fd), SIGTERM);
}
