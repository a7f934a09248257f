#pragma once
// discover and probe run through the command line's one parser, with a
// scripted (or real) finder and prober instead of the program's own.

#include <ostream>
#include <string>
#include <vector>

#include "base/Device_Finder.h"
#include "base/Interface_Prober.h"
#include "cli/Cli.h"
#include "cli/Cli_Net_Commands.h"

namespace tessora::test {

inline int Run_Net_Command(const char* command, std::vector<std::string> args, std::ostream& out, std::ostream& err,
                           Device_Finder* finder, Interface_Prober* prober) {
  args.insert(args.begin(), command);
  Set_Cli_Network(finder, prober);
  const int status = Run_Cli(args, out, err, "/nonexistent");
  Set_Cli_Network(nullptr, nullptr);
  return status;
}

// tessora-cli discover ARGS...
inline int Run_Discover(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                        Device_Finder& finder) {
  return Run_Net_Command("discover", args, out, err, &finder, nullptr);
}

// tessora-cli probe ARGS...
inline int Run_Probe(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Device_Finder& finder,
                     Interface_Prober& prober) {
  return Run_Net_Command("probe", args, out, err, &finder, &prober);
}

}  // namespace tessora::test
