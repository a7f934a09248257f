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
//     Exit 0 when a converter answered, 1 when none did.
//   probe [--timeout MS] [--json] FOLDER | ADDRESS PORT
//     The configuration's two interfaces (from FOLDER/ParGen.xml), or
//     EtherNet/IP at ADDRESS and Modbus TCP at ADDRESS:PORT. Exit 0 when
//     every interface answers, 1 when one does not.
// Both: exit 2 for a usage error, 3 when the configuration cannot be read or
// the network cannot be used.
inline constexpr int kNet_Exit_Ok = 0;
inline constexpr int kNet_Exit_Not_Answering = 1;
inline constexpr int kNet_Exit_Usage = 2;
inline constexpr int kNet_Exit_Failure = 3;

int Run_Discover(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Device_Finder& finder);
int Run_Probe(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Device_Finder& finder,
              Interface_Prober& prober);


}  // namespace tessora
