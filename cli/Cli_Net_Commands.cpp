#include "cli/Cli_Net_Commands.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "cli/Net_Commands.h"

namespace tessora {

namespace {

Device_Finder* g_finder = nullptr;
Interface_Prober* g_prober = nullptr;

// The arguments as cli/Net_Commands takes them: the options first.
std::vector<std::string> Net_Args(const Cli_Run& run, const std::vector<std::string>& args) {
  std::vector<std::string> out;
  if (run.Options.Timeout) out.insert(out.end(), {"--timeout", *run.Options.Timeout});
  if (run.Options.Range) out.insert(out.end(), {"--range", *run.Options.Range});
  if (run.Options.Rate) out.insert(out.end(), {"--rate", *run.Options.Rate});
  if (run.Options.Jobs) out.insert(out.end(), {"--jobs", *run.Options.Jobs});
  if (run.Options.Json) out.push_back("--json");
  // Operands that look like options were given after "--": they stay operands
  // and are refused as addresses or folders by the commands themselves.
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

// Each folder probed at once holds a UDP and a TCP socket: the soft limit
// of open files is raised as far as the system allows (often 1024 of far
// more). Returns how many folders fit at once under the limit.
int Allow_Open_Files_For_Jobs() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return kMax_Probe_Jobs;
  const rlim_t wanted = 2 * kMax_Probe_Jobs + 64;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return kMax_Probe_Jobs;
  return std::max(1, (static_cast<int>(limit.rlim_cur) - 64) / 2);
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
  const int fit = Allow_Open_Files_For_Jobs();
  Cli_Run limited{run.Out, run.Err, run.Options, {}, run.Program_Folder};
  // More folders at once than open files allow would fail for want of sockets.
  const int asked = run.Options.Jobs ? std::atoi(run.Options.Jobs->c_str()) : kProbe_Jobs;
  if (asked > fit && asked <= kMax_Probe_Jobs) limited.Options.Jobs = std::to_string(fit);
  return Run_Probe(Net_Args(limited, args), run.Out, run.Err, *g_finder, *g_prober);
}

}  // namespace tessora
