#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Device_Finder.h"
#include "base/Interface_Prober.h"
#include "base/Product.h"
#include "base/Text_Table.h"
#include "update/List_Identity.h"

namespace tessora {

// Time-outs of Find and Probe. A request asks each device to answer a
// broadcast within kMin_Response_Delay_Ms (the shortest delay every device
// honours); a search listens that long plus a margin for the round trip.
// Each EtherNet/IP and Modbus TCP question of Probe waits kProbe_Timeout_Ms,
// once more after a time-out.
inline constexpr int kResponse_Margin_Ms = 500;
inline constexpr int kFind_Window_Ms = kMin_Response_Delay_Ms + kResponse_Margin_Ms;
inline constexpr int kProbe_Timeout_Ms = 1000;
inline constexpr int kMax_Timeout_Ms = 10000;

// The Maximum Response Delay a search that listens window_ms asks for: the
// window less the margin, at least kMin_Response_Delay_Ms (a shorter window
// misses the answers of devices that wait longer than it).
uint16_t Response_Delay_For(int window_ms);

// Whether an identity is this product's converter (base/Product.h).
bool Is_This_Product(const Identity& id, const Product_Identity& product = kConverter_Identity);

// A device that answered ListIdentity.
struct Found_Converter {
  uint32_t Source_Address = 0;  // who answered (first number highest)
  Identity Id;
  bool This_Product = false;  // Is_This_Product(Id)
};

struct Find_Request {
  bool Broadcast = true;           // on every interface that can
  std::vector<uint32_t> Unicast;   // and to each of these addresses
  int Window_Ms = kFind_Window_Ms; // listen this long after the last request (at most kMax_Timeout_Ms)
  int Rate = 0;                    // unicast requests per second; 0: no pacing
};

// Sends ListIdentity as the request says (one sender context for all, with
// the Maximum Response Delay for its window), listens, and returns the
// well-formed answers that echo the context, one per answering address and
// serial number, sorted by address. Malformed answers are skipped. Throws
// Network_Error as the finder does.
std::vector<Found_Converter> Find_Converters(Device_Finder& finder, const Find_Request& request,
                                             const std::function<void()>& idle = {});

// This product's converters first, then the other devices; each part keeps its order.
void Rank_Converters_First(std::vector<Found_Converter>& found);

// The host addresses of an IPv4 range in CIDR form ("10.80.0.0/22"; the
// address may be any of the range): all but the network and broadcast
// addresses, both of a /31, the one of a /32. Nullopt with `error` set for
// text of another form, or for a range larger than a /min_prefix.
std::optional<std::vector<uint32_t>> Range_Hosts(const std::string& cidr, int min_prefix, std::string& error);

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
  int Timeout_Ms = kProbe_Timeout_Ms;  // what each question waited
  // EtherNet/IP: the identity that answered the unicast ListIdentity, if any.
  std::optional<Identity> EtherNetIP;
  std::string EtherNetIP_Error;  // the network could not be used at all
  // Modbus TCP: the outcome of the last read.
  Modbus_Probe Modbus;
  bool EtherNetIP_Answers() const { return EtherNetIP.has_value(); }
  // The device at the EtherNet/IP address is this product's converter.
  bool EtherNetIP_Is_Converter() const { return EtherNetIP && Is_This_Product(*EtherNetIP); }
  bool Modbus_Answers() const { return Answers(Modbus.Outcome); }
  bool All_Answer() const { return EtherNetIP_Answers() && Modbus_Answers(); }
};

// ListIdentity to the EtherNet/IP address (only an answer from that address
// counts) and, at the same time on a thread of its own, a read of one
// holding register from the Modbus TCP slave; each waits at most timeout_ms
// and is asked once more only after a time-out. `idle` runs on the calling
// thread only. Never throws.
Probe_Report Probe_Interfaces(Device_Finder& finder, Interface_Prober& prober, const Probe_Target& target,
                              int timeout_ms, const std::function<void()>& idle = {});

// Texts of the table for a person, in the chosen language (the windows and
// the command line's text output; JSON keeps the names below):
// - the text of a system error number that connecting can end with
//   ("Connection refused"), or -1 when the table has none;
int System_Error_Text(int error_number);
// - the name of a Modbus exception code;
std::string Modbus_Exception_Text(int code, const Text_Table& texts);
// - why a slave is not answering: the text of its error number or outcome,
//   else text 1956 with the number and the system's words, else the
//   library's words;
std::string Modbus_Reason_Text(const Modbus_Probe& probe, const Text_Table& texts);
// - the whole result: "Answers", "Answers with Modbus exception 2, illegal
//   data address", "Not answering (connected, no reply within 1000 ms)",
//   "Not answering (Connection refused)".
std::string Modbus_Result_Text(const Probe_Report& report, const Text_Table& texts);

// "refused", "timed out", ... for the outcomes that mean "not answering".
const char* Outcome_Name(Modbus_Outcome outcome);
// The name of a Modbus exception code ("illegal data address" for 2), as
// the Modbus application protocol names them; "unknown exception" otherwise.
const char* Modbus_Exception_Name(int code);

}  // namespace tessora
