/*
 * Characters put into the stream gather in a fixed buffer, and one drain routine empties it when
 * it fills, on a flush, on destruction and, for a terminal, after a newline. The first failure is
 * kept and makes every later drain fail. Replacing closed standard descriptors is separate and has
 * to run before other files are opened.
 */
#include "cli/Cli_Output.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tessora {

Cli_Output_Buffer::Cli_Output_Buffer(int fd, int known_error)
    : fd_(fd), known_error_(known_error), line_buffered_(known_error == 0 && ::isatty(fd) == 1) {
  setp(buffer_, buffer_ + sizeof buffer_);
}

// A failure here can no longer be read through Error(), so flush before asking for it.
Cli_Output_Buffer::~Cli_Output_Buffer() { Drain(); }

bool Cli_Output_Buffer::Drain() {
  const char* p = pbase();
  size_t left = static_cast<size_t>(pptr() - pbase());
  // Resetting first empties the buffer even on failure; p and left still describe the pending
  // bytes.
  setp(buffer_, buffer_ + sizeof buffer_);
  if (left > 0 && known_error_ != 0 && error_ == 0) error_ = known_error_;
  // After a failure nothing more is written: the results are incomplete
  // anyway, and the first reason is the one to tell.
  if (error_ != 0) return false;
  // write may take only part of the bytes, so the rest is retried.
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    if (n == 0) {
      error_ = EIO;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

Cli_Output_Buffer::int_type Cli_Output_Buffer::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  // An eof argument asks only for a drain, so success must return something other than eof.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  if (line_buffered_ && traits_type::to_char_type(c) == '\n' && !Drain()) return traits_type::eof();
  return c;
}

std::streamsize Cli_Output_Buffer::xsputn(const char* data, std::streamsize size) {
  std::streamsize done = 0;
  // From an empty buffer, 40000 bytes go as 16384, 16384 and 7232, the last part staying buffered.
  while (done < size) {
    if (pptr() == epptr() && !Drain()) return done;
    const std::streamsize room = epptr() - pptr();
    const std::streamsize n = std::min(room, size - done);
    traits_type::copy(pptr(), data + done, static_cast<size_t>(n));
    pbump(static_cast<int>(n));
    done += n;
  }
  if (line_buffered_ && traits_type::find(data, static_cast<size_t>(size), '\n') && !Drain()) return 0;
  return done;
}

int Cli_Output_Buffer::sync() { return Drain() ? 0 : -1; }

bool Open_Closed_Standard_Files() {
  bool output_closed = false;
  // Ascending order matters: open returns the lowest free number, normally fd itself.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == 1) output_closed = true;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  return output_closed;
}

}  // namespace tessora
