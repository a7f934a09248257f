#include "cli/Cli_Net_Commands.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "cli/Cli_Commands.h"
#include "base/Product.h"
#include "base/Workspace_State.h"
#include "cli/Net_Commands.h"

namespace tessora {

namespace {

Device_Finder* g_finder = nullptr;
Interface_Prober* g_prober = nullptr;

// A whole number from `low` to `high` written in at most 7 decimal digits.
std::optional<int> Number(const std::string& v, int low, int high) {
  if (v.empty() || v.size() > 7 || v.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const int value = std::stoi(v);
  if (value < low || value > high) return std::nullopt;
  return value;
}

// --timeout MS: `fallback` when not given; nullopt after a usage error.
std::optional<int> Timeout_Of(const Cli_Run& run, int fallback, int& status) {
  if (!run.Options.Timeout) return fallback;
  const auto ms = Number(*run.Options.Timeout, 1, kMax_Timeout_Ms);
  if (!ms)
    status = run.Usage("--timeout takes 1 to " + std::to_string(kMax_Timeout_Ms) + " milliseconds, not \"" +
                       Shown_Name(*run.Options.Timeout) + "\"");
  return ms;
}

}  // namespace

void Set_Cli_Network(Device_Finder* finder, Interface_Prober* prober) {
  g_finder = finder;
  g_prober = prober;
}

int Cmd_Discover(Cli_Run& run, const std::vector<std::string>& args) {
  int status = kCli_Usage;
  const std::optional<int> timeout = Timeout_Of(run, kFind_Window_Ms, status);
  if (!timeout) return status;
  Find_Request request;
  request.Window_Ms = *timeout;
  if (args.size() == 1) {
    const auto address = IPv4_Address(args[0]);
    if (!address) return run.Usage("\"" + Shown_Name(args[0]) + "\" is not an IPv4 address like 192.168.0.5");
    request.Unicast.push_back(*address);
  }
  if (run.Options.Rate && !run.Options.Range) return run.Usage("--rate paces the requests of --range");
  if (run.Options.Range) {
    std::string error;
    const auto hosts = Range_Hosts(*run.Options.Range, kRange_Min_Prefix, error);
    if (!hosts) return run.Usage("--range: " + error);
    int rate = kDefault_Rate;
    if (run.Options.Rate) {
      const auto n = Number(*run.Options.Rate, 1, kMax_Rate);
      if (!n)
        return run.Usage("--rate takes 1 to " + std::to_string(kMax_Rate) + " requests per second, not \"" +
                         Shown_Name(*run.Options.Rate) + "\"");
      rate = *n;
    }
    // The range replaces the broadcast: it is for subnets no broadcast reaches.
    request.Broadcast = false;
    request.Unicast.insert(request.Unicast.end(), hosts->begin(), hosts->end());
    request.Rate = rate;
  }
  if (!g_finder) {
    run.Err << "tessora-cli: discover: no network service\n";
    return kCli_File;
  }
  return Discover_Devices(request, run.Json(), run.Out, run.Err, *g_finder, run.Texts);
}

int Cmd_Probe(Cli_Run& run, const std::vector<std::string>& args) {
  int status = kCli_Usage;
  const std::optional<int> timeout = Timeout_Of(run, kProbe_Timeout_Ms, status);
  if (!timeout) return status;
  int jobs = kProbe_Jobs;
  if (run.Options.Jobs) {
    const auto n = Number(*run.Options.Jobs, 1, kMax_Probe_Jobs);
    if (!n)
      return run.Usage("--jobs takes 1 to " + std::to_string(kMax_Probe_Jobs) + " folders at once, not \"" +
                       Shown_Name(*run.Options.Jobs) + "\"");
    jobs = *n;
  }
  // An address and a port: two operands, the first an IPv4 address (a folder
  // of that name is given as ./NAME).
  const auto address = args.size() == 2 ? IPv4_Address(args[0]) : std::nullopt;
  std::optional<int> port;
  if (address) {
    port = Number(args[1], 1, 65535);
    if (!port) return run.Usage("give a project folder, or an IPv4 address and a port from 1 to 65535");
  }
  if (!g_finder || !g_prober) {
    run.Err << "tessora-cli: probe: no network service\n";
    return kCli_File;
  }
  if (address) {
    Probe_Target target;
    target.EtherNetIP_Address = *address;
    target.Modbus_Address = *address;
    target.Modbus_Port = static_cast<uint16_t>(*port);
    return Probe_Target_Now(target, *timeout, run.Json(), run.Out, *g_finder, *g_prober, run.Texts);
  }
  // Each folder probed at once holds a UDP and a TCP socket: more folders at
  // once than open files allow would fail for want of sockets.
  const size_t open_files = Raise_Open_File_Limit();
  const size_t usable = std::min<size_t>(open_files, 1u << 16);
  const int fit = usable > 66 ? static_cast<int>((usable - 64) / 2) : 1;
  // A folder that cannot be probed is told as the other commands tell it,
  // in the table's language.
  std::vector<std::string> refused(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    if (!Is_Configuration_Folder(run, args[i], refused[i])) continue;
    if (::access(Join_Path(args[i], kParGen_File_Name).c_str(), F_OK) != 0) {
      refused[i] = run.T(2434);
      continue;
    }
    Read_Window_Values(run, args[i], refused[i]);
  }
  return Probe_Folders(args, refused, *timeout, std::min(jobs, fit), run.Json(), run.Out, run.Err, *g_finder,
                       *g_prober, run.Texts);
}

}  // namespace tessora
