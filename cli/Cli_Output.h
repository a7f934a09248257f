#pragma once
// Standard output of tessora-cli: a buffer that writes to a file descriptor
// with checked system calls and remembers why a write failed (a full disk, a
// closed or broken pipe), so that the run can say so instead of ending as if
// its results had been printed.

#include <streambuf>

namespace tessora {

class Cli_Output_Buffer : public std::streambuf {
 public:
  // `known_error`: a failure known before anything is written (EBADF for a
  // standard output that was closed when the program started).
  explicit Cli_Output_Buffer(int fd, int known_error = 0);
  ~Cli_Output_Buffer() override;
  Cli_Output_Buffer(const Cli_Output_Buffer&) = delete;
  Cli_Output_Buffer& operator=(const Cli_Output_Buffer&) = delete;

  // errno of the first write that failed (the known error once anything was
  // to be written); 0 while every write succeeded.
  int Error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int sync() override;

 private:
  bool Drain();
  int fd_;
  int known_error_;
  int error_ = 0;
  bool line_buffered_;  // a terminal sees each line as it is made
  char buffer_[16384];
};

// Makes sure that descriptors 0, 1 and 2 are open before anything else is
// opened: a closed one is opened on /dev/null, so that no file the program
// writes can take its number (and receive what was meant for the terminal).
// Returns true when standard output was closed.
bool Open_Closed_Standard_Files();

}  // namespace tessora
