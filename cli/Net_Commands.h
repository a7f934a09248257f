#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "base/Device_Finder.h"
#include "base/Interface_Prober.h"
#include "base/Text_Table.h"
#include "update/Find_Probe.h"

namespace tessora {

// The work of the command-line companion's "discover" and "probe", without
// the program around them: the arguments are parsed and checked by the
// command line's one parser (cli/Cli.cpp, cli/Cli_Net_Commands.cpp); the
// output streams and the network services come from the caller. Every
// function returns a status of the command line's one table (cli/Cli.h):
// 0 when a device answered (discover) or every interface answers and the
// EtherNet/IP device is this product's converter (probe), 1 otherwise, 3 when
// a configuration cannot be read or the network cannot be used (no interface
// to broadcast on included).

// discover --range: the largest range (a /16) and the default pace.
inline constexpr int kRange_Min_Prefix = 16;
inline constexpr int kDefault_Rate = 1000;
inline constexpr int kMax_Rate = 100000;
// probe FOLDER...: folders probed at once by default, and at most. A silent
// device holds its job for two time-outs, so the default lets a thousand
// silent folders end within three rounds of that.
inline constexpr int kProbe_Jobs = 400;
inline constexpr int kMax_Probe_Jobs = 1024;

// Sends the ListIdentity requests of `request` and lists what answered,
// sorted by address (JSON: {"devices": [...]}). The text output and the
// messages are in the language of `texts`; JSON keeps its names.
int Discover_Devices(const Find_Request& request, bool json, std::ostream& out, std::ostream& err,
                     Device_Finder& finder, const Text_Table& texts);

// EtherNet/IP at the target's address and Modbus TCP at its address and port.
int Probe_Target_Now(const Probe_Target& target, int timeout_ms, bool json, std::ostream& out, Device_Finder& finder,
                     Interface_Prober& prober, const Text_Table& texts);

// The interfaces of each configuration folder (from its ParGen.xml), `jobs`
// folders at a time, printed in the order given; the worst status counts.
// refused[i], when not empty, is why folders[i] cannot be probed (said in
// the caller's language); it is reported instead.
int Probe_Folders(const std::vector<std::string>& folders, const std::vector<std::string>& refused, int timeout_ms,
                  int jobs, bool json, std::ostream& out, std::ostream& err, Device_Finder& finder,
                  Interface_Prober& prober, const Text_Table& texts);

}  // namespace tessora
