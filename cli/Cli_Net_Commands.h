#pragma once
// discover and probe: Find and Probe of the Update Device dialog on the
// command line (the work is done by cli/Net_Commands).

#include <string>
#include <vector>

#include "base/Device_Finder.h"
#include "base/Interface_Prober.h"
#include "cli/Cli.h"

namespace tessora {

int Cmd_Discover(Cli_Run& run, const std::vector<std::string>& args);
int Cmd_Probe(Cli_Run& run, const std::vector<std::string>& args);

// The network services of discover and probe: the real ones are set by the
// program (cli/main.cpp), fakes by tests. Without them both commands report
// that the network cannot be used.
void Set_Cli_Network(Device_Finder* finder, Interface_Prober* prober);

}  // namespace tessora
