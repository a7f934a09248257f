#pragma once
#include "base/Program_Launcher.h"

namespace tessora {

// Program_Launcher on POSIX: posix_spawn with an argument vector into a new
// process group, then a watcher thread that polls waitpid(WNOHANG) every
// 10 ms, carries out Stop (SIGTERM to the group, SIGKILL after the grace
// time) and reports the end.
//
// The child gets the parent's current folder and environment (plus the
// request's variables), default signal handling and an empty signal mask,
// and none of the parent's descriptors beyond standard input, output and
// error (or the request's output file). The watcher thread lives until the
// program has ended, also when every Running_Program handle is gone, so that
// the program never stays behind as a zombie.
class Posix_Launcher final : public Program_Launcher {
 public:
  std::shared_ptr<Running_Program> Start_Program(const Launch_Request& request,
                                                 std::function<void(const Launch_End&)> On_End,
                                                 Launch_Outcome& outcome) override;
};

}  // namespace tessora
