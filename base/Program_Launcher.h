#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tessora {

struct Launch_Outcome {
  bool Started = false;  // the program was started
  bool Ended = false;    // it ended before the time limit
  std::string Error;     // when !Started: names the file and the reason
  int Error_Code = 0;    // when !Started: the system's error number, 0 when Error says it all
};

// Starts an external program and waits for its end, at most limit_ms.
// Windows that start programs hold a Program_Launcher& so that tests can
// replace it with a fake.
class Program_Launcher {
 public:
  virtual ~Program_Launcher() = default;

  // Starts NomeSW (a full path; no search along PATH) with the arguments in
  // Parameter, each passed as one argument exactly as given (no shell, no
  // quoting). The program inherits the current folder and environment.
  // Blocks the calling thread without processing window messages; returns
  // when the program has ended, at once when it cannot be started, or after
  // limit_ms with the program still running (it is left running).
  // tipo: show mode of the program's window; 0 = normal. Programs started
  // here choose their own windows, so the real launcher ignores other values.
  virtual Launch_Outcome Start_Program(const std::string& NomeSW, const std::vector<std::string>& Parameter,
                                       uint8_t tipo, uint32_t limit_ms = 150000) = 0;
};

}  // namespace tessora
