#pragma once
#include "base/Program_Launcher.h"

namespace tessora {

// Program_Launcher on POSIX: posix_spawn with an argument vector, then a poll
// of waitpid(WNOHANG) every 10 ms against a monotonic clock.
//
// The child gets the parent's current folder and environment, default signal
// handling and an empty signal mask, and none of the parent's descriptors
// beyond standard input, output and error. A program still running when the
// limit passes is handed to a detached thread that waits for its end, so that
// it never stays behind as a zombie.
class Posix_Launcher final : public Program_Launcher {
 public:
  Launch_Outcome Start_Program(const std::string& NomeSW, const std::vector<std::string>& Parameter,
                               uint8_t tipo, uint32_t limit_ms = 150000) override;
};

}  // namespace tessora
