#include "cli/Cli_Net_Commands.h"

#include "update/Net_Commands.h"

namespace tessora {

namespace {

Device_Finder* g_finder = nullptr;
Interface_Prober* g_prober = nullptr;

// The arguments as update/Net_Commands takes them: the options first.
std::vector<std::string> Net_Args(const Cli_Run& run, const std::vector<std::string>& args) {
  std::vector<std::string> out;
  if (run.Options.Timeout) out.insert(out.end(), {"--timeout", *run.Options.Timeout});
  if (run.Options.Json) out.push_back("--json");
  // Operands that look like options were given after "--": they stay operands
  // and are refused as addresses or folders by the commands themselves.
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

}  // namespace

void Set_Cli_Network(Device_Finder* finder, Interface_Prober* prober) {
  g_finder = finder;
  g_prober = prober;
}

int Cmd_Discover(Cli_Run& run, const std::vector<std::string>& args) {
  if (!g_finder) {
    run.Err << "tessora-cli: discover: no network service\n";
    return kNet_Exit_Failure;
  }
  return Run_Discover(Net_Args(run, args), run.Out, run.Err, *g_finder);
}

int Cmd_Probe(Cli_Run& run, const std::vector<std::string>& args) {
  if (!g_finder || !g_prober) {
    run.Err << "tessora-cli: probe: no network service\n";
    return kNet_Exit_Failure;
  }
  return Run_Probe(Net_Args(run, args), run.Out, run.Err, *g_finder, *g_prober);
}

}  // namespace tessora
