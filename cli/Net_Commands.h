#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "base/Device_Finder.h"
#include "base/Interface_Prober.h"

namespace tessora {

// The command-line companion's "discover" and "probe", without the program
// around them: arguments after the command's name, output streams and the
// network services come from the caller.
//
//   discover [--timeout MS] [--json] [ADDRESS]
//     ListIdentity as a broadcast on every IPv4 interface (and as a unicast
//     to ADDRESS), answers collected for MS milliseconds (default 1000).
//   discover --range CIDR [--rate N] [--timeout MS] [--json] [ADDRESS]
//     ListIdentity to every host address of the range (at most a /16) by
//     unicast, N requests per second (default 1000), answers collected until
//     MS milliseconds after the last request. No broadcast.
//     Both: devices sorted by address; exit 0 when a device answered, 1 when
//     none did.
//   probe [--timeout MS] [--jobs N] [--json] FOLDER... | ADDRESS PORT
//     The configuration's two interfaces (from FOLDER/ParGen.xml), or
//     EtherNet/IP at ADDRESS and Modbus TCP at ADDRESS:PORT. Several folders
//     are probed N at a time (default kProbe_Jobs) and printed in the order
//     given; the worst status counts. Exit 0 when every interface answers
//     and the EtherNet/IP device is this product's converter, 1 otherwise.
// Both: exit 2 for a usage error, 3 when a configuration cannot be read or
// the network cannot be used (no interface to broadcast on included).
inline constexpr int kNet_Exit_Ok = 0;
inline constexpr int kNet_Exit_Not_Answering = 1;
inline constexpr int kNet_Exit_Usage = 2;
inline constexpr int kNet_Exit_Failure = 3;

// discover --range: the largest range (a /16) and the default pace.
inline constexpr int kRange_Min_Prefix = 16;
inline constexpr int kDefault_Rate = 1000;
inline constexpr int kMax_Rate = 100000;
// probe FOLDER...: folders probed at once by default, and at most. A silent
// device holds its job for two time-outs, so the default lets a thousand
// silent folders end within three rounds of that.
inline constexpr int kProbe_Jobs = 400;
inline constexpr int kMax_Probe_Jobs = 1024;

int Run_Discover(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Device_Finder& finder);
int Run_Probe(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Device_Finder& finder,
              Interface_Prober& prober);

}  // namespace tessora
