#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tessora {

// What to start: the program, its arguments and what it gets besides the
// environment and current folder of this program.
struct Launch_Request {
  std::string NomeSW;                  // a full path; no search along PATH
  std::vector<std::string> Parameter;  // each passed as one argument exactly as given (no shell, no quoting)
  // Show mode of the program's window; 0 = normal. Programs started here
  // choose their own windows, so the real launcher accepts every value.
  uint8_t tipo = 0;
  // Variables set (or replaced) in the program's environment, and variables
  // taken out of it.
  std::vector<std::pair<std::string, std::string>> Environment;
  std::vector<std::string> Unset_Environment;
  // When not empty: standard output and error are appended to this file
  // (created when missing), standard input reads nothing.
  std::string Output_File;
};

// How a started program ended.
struct Launch_End {
  enum class Kind { Exited, Signalled };
  Kind How = Kind::Exited;
  int Status = 0;  // exit status (Exited) or signal number (Signalled)
};

// The start itself: when !Started, nothing runs and Error names the file and
// the reason (Error_Code: the system's error number, 0 when Error says it all).
struct Launch_Outcome {
  bool Started = false;
  std::string Error;
  int Error_Code = 0;
};

// A program started by a Program_Launcher, from its start until it has ended.
class Running_Program {
 public:
  virtual ~Running_Program() = default;
  // Asks the program's whole process group (the program and every process it
  // started that did not leave the group) to end with SIGTERM, and sends
  // SIGKILL to what is left of it after grace_ms. Does nothing once it has
  // ended. Returns at once; the end is reported as every end is.
  virtual void Stop(uint32_t grace_ms) = 0;
};

// Starts external programs without waiting for them. Windows and the command
// line hold a Program_Launcher& so that tests can replace it with a fake.
class Program_Launcher {
 public:
  virtual ~Program_Launcher() = default;

  // Starts the program in a process group of its own and returns at once.
  // When it started, On_End is called exactly once when it has ended, on a
  // thread of the launcher (never from within this call), and Run (set in
  // `outcome`) can stop it. When it could not start, On_End is never called.
  virtual std::shared_ptr<Running_Program> Start_Program(const Launch_Request& request,
                                                         std::function<void(const Launch_End&)> On_End,
                                                         Launch_Outcome& outcome) = 0;
};

}  // namespace tessora
