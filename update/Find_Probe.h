#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Device_Finder.h"
#include "base/Interface_Prober.h"
#include "update/List_Identity.h"

namespace tessora {

// Time-outs of Find and Probe: a search listens this long for answers; each
// EtherNet/IP and Modbus TCP question waits this long, once more after a
// time-out.
inline constexpr int kFind_Window_Ms = 1000;
inline constexpr int kProbe_Timeout_Ms = 1000;
inline constexpr int kMax_Timeout_Ms = 10000;

// A converter that answered ListIdentity.
struct Found_Converter {
  uint32_t Source_Address = 0;  // who answered (first number highest)
  Identity Id;
};

// A fresh sender context for each question, so that answers to an earlier
// question (or forged ones that do not echo it) are dropped.
Sender_Context New_Sender_Context();

// Sends ListIdentity as a broadcast on every interface (when `broadcast`) and
// to each unicast address, listens for window_ms, and returns the well-formed
// answers that echo the question's context, one per answering address and
// serial number, sorted by address. Malformed answers are skipped. Throws
// Network_Error as the finder does.
std::vector<Found_Converter> Find_Converters(Device_Finder& finder, bool broadcast,
                                             const std::vector<uint32_t>& unicast, int window_ms,
                                             const std::function<void()>& idle = {});

// The two interfaces of a configuration.
struct Probe_Target {
  uint32_t EtherNetIP_Address = 0;
  uint32_t Modbus_Address = 0;
  uint16_t Modbus_Port = 502;
};

// The interfaces that the project's ParGen.xml gives the converter, read as
// the image build reads them (so exactly what bank.bin carries). Nullopt with
// `error` set when the folder has no ParGen.xml or it cannot be parsed.
std::optional<Probe_Target> Probe_Target_Of_Project(const std::string& project_folder, std::string& error);

struct Probe_Report {
  Probe_Target Target;
  // EtherNet/IP: the identity that answered the unicast ListIdentity, if any.
  std::optional<Identity> EtherNetIP;
  std::string EtherNetIP_Error;  // the network could not be used at all
  // Modbus TCP: the outcome of the last read.
  Modbus_Probe Modbus;
  bool EtherNetIP_Answers() const { return EtherNetIP.has_value(); }
  bool Modbus_Answers() const { return Answers(Modbus.Outcome); }
  bool All_Answer() const { return EtherNetIP_Answers() && Modbus_Answers(); }
};

// ListIdentity to the EtherNet/IP address (only an answer from that address
// counts) and a read of one holding register from the Modbus TCP slave; each
// waits at most timeout_ms and is asked once more only after a time-out.
// Never throws.
Probe_Report Probe_Interfaces(Device_Finder& finder, Interface_Prober& prober, const Probe_Target& target,
                              int timeout_ms, const std::function<void()>& idle = {});

// "refused", "timed out", ... for the outcomes that mean "not answering".
const char* Outcome_Name(Modbus_Outcome outcome);

}  // namespace tessora
