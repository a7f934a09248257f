/*
 * Asks converters on the network who they are and whether their two interfaces answer, then words
 * the result. A search sends ListIdentity by broadcast, unicast or both and keeps the answers that
 * parse and echo its sender context. A probe puts one ListIdentity and one Modbus TCP read to a
 * pair of addresses, which can be taken from a project's parameter file, and gathers both results
 * in one report. The text functions at the end turn that report into table texts or fixed English
 * names. Both kinds of question clamp their waiting time to between 1 ms and kMax_Timeout_Ms.
 */
#include "update/Find_Probe.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>

#include "base/Added_Texts.h"
#include "image/Device_Image.h"

namespace tessora {

namespace {

uint32_t Address_Value(const Address& a) {
  return (uint32_t(a[0]) << 24) | (uint32_t(a[1]) << 16) | (uint32_t(a[2]) << 8) | uint32_t(a[3]);
}

// The two outcomes worth a second read: the connection timed out, or it stood but brought no
// reply. A refusal or an exception is already a definite result.
bool Timed_Out(Modbus_Outcome outcome) {
  return outcome == Modbus_Outcome::Timed_Out || outcome == Modbus_Outcome::No_Reply;
}

}  // namespace

uint16_t Response_Delay_For(int window_ms) {
  // A 3000 ms window asks for 3000 - 500 = 2500 ms, unless the minimum is higher. The upper bound
  // keeps the cast to 16 bits from wrapping for very long windows.
  return static_cast<uint16_t>(std::clamp(window_ms - kResponse_Margin_Ms, int(kMin_Response_Delay_Ms), 0xFFFF));
}

bool Is_This_Product(const Identity& id, const Product_Identity& product) {
  // std::string must not be built from a null pointer, so a missing prefix is replaced first.
  const std::string prefix = product.Name_Prefix ? product.Name_Prefix : "";
  // A vendor id or product code that the product leaves unset is not compared; one that is set
  // must match exactly.
  return id.Product_Name.compare(0, prefix.size(), prefix) == 0 &&
         (!product.Vendor_Id || *product.Vendor_Id == id.Vendor_Id) &&
         (!product.Product_Code || *product.Product_Code == id.Product_Code);
}

std::vector<Found_Converter> Find_Converters(Device_Finder& finder, const Find_Request& request,
                                             const std::function<void()>& idle) {
  const int window = std::clamp(request.Window_Ms, 1, kMax_Timeout_Ms);
  // All requests of the search share this context, so one comparison in the loop below drops
  // answers that belong to another search.
  const Sender_Context context = New_Sender_Context(Response_Delay_For(window));
  const auto bytes = Encode_List_Identity(context);
  Udp_Query query;
  query.Request.assign(bytes.begin(), bytes.end());
  query.Port = kEtherNetIP_Port;
  query.Broadcast = request.Broadcast;
  query.Unicast = request.Unicast;
  query.Window_Ms = window;
  query.Rate = std::max(request.Rate, 0);
  const auto answers = finder.Exchange(query, idle, {});

  std::vector<Found_Converter> found;
  for (const Udp_Answer& answer : answers) {
    const auto id = Parse_List_Identity(answer.Bytes.data(), answer.Bytes.size(), &context);
    if (!id) continue;
    found.push_back({answer.Source_Address, *id, Is_This_Product(*id)});
  }
  // A device reached by broadcast and by unicast (or on two interfaces) answers twice.
  std::stable_sort(found.begin(), found.end(), [](const Found_Converter& a, const Found_Converter& b) {
    return a.Source_Address < b.Source_Address;
  });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const Found_Converter& a, const Found_Converter& b) {
                            // The serial number is compared too, so two devices that share one
                            // address by mistake both stay in the list.
                            return a.Source_Address == b.Source_Address &&
                                   a.Id.Serial_Number == b.Id.Serial_Number;
                          }),
              found.end());
  return found;
}

void Rank_Converters_First(std::vector<Found_Converter>& found) {
  std::stable_partition(found.begin(), found.end(), [](const Found_Converter& f) { return f.This_Product; });
}

std::optional<std::vector<uint32_t>> Range_Hosts(const std::string& cidr, int min_prefix, std::string& error) {
  const size_t slash = cidr.find('/');
  const auto address = slash == std::string::npos ? std::nullopt : IPv4_Address(cidr.substr(0, slash));
  const std::string bits = slash == std::string::npos ? std::string() : cidr.substr(slash + 1);
  // The tests run from left to right: std::stoi sees only one or two digits, so it can neither
  // throw nor overflow. "/33" fails the last test, "/024" the length test.
  if (!address || bits.empty() || bits.size() > 2 || bits.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(bits) > 32) {
    error = "\"" + cidr + "\" is not a range like 192.168.10.0/24";
    return std::nullopt;
  }
  const int prefix = std::stoi(bits);
  if (prefix < min_prefix) {
    // Reached only when min_prefix is above a prefix of at least 0, so the shift is at most 31.
    // For a min_prefix of 22 the text says 1024 - 2 = 1022 addresses.
    error = "\"" + cidr + "\" is larger than a /" + std::to_string(min_prefix) + " (" +
            std::to_string((1u << (32 - min_prefix)) - 2) + " addresses)";
    return std::nullopt;
  }
  const uint32_t mask = prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
  const uint32_t first = *address & mask;
  const uint32_t last = first | ~mask;
  std::vector<uint32_t> hosts;
  if (prefix >= 31) {
    // The counter has 64 bits because last can be 0xFFFFFFFF; a 32-bit one would wrap to 0 there
    // and the loop would not end.
    for (uint64_t a = first; a <= last; ++a) hosts.push_back(static_cast<uint32_t>(a));
  } else {
    hosts.reserve(last - first - 1);
    for (uint32_t a = first + 1; a < last; ++a) hosts.push_back(a);
  }
  return hosts;
}

std::optional<Probe_Target> Probe_Target_Of_Project(const std::string& project_folder, std::string& error) {
  const std::filesystem::path file = std::filesystem::path(project_folder) / kParGen_File_Name;
  std::error_code ec;
  // With the error_code form a path that cannot be examined counts as missing instead of throwing.
  if (!std::filesystem::is_regular_file(file, ec)) {
    error = "no configuration saved: \"" + file.string() + "\" does not exist";
    return std::nullopt;
  }
  Device_Parameters p;
  try {
    Set_Default_Parameters(p);
    Load_ParGen_Parameters(p, file.string());
  } catch (const std::exception& e) {
    error = "cannot read \"" + file.string() + "\": " + e.what();
    return std::nullopt;
  }
  Probe_Target target;
  target.EtherNetIP_Address = Address_Value(p.EtherNetIP_IP);
  target.Modbus_Address = Address_Value(p.Modbus_TCP_Slave_IP);
  target.Modbus_Port = p.Modbus_TCP_Slave_Port;
  return target;
}

Probe_Report Probe_Interfaces(Device_Finder& finder, Interface_Prober& prober, const Probe_Target& target,
                              int timeout_ms, const std::function<void()>& idle) {
  Probe_Report report;
  report.Target = target;
  const int timeout = std::clamp(timeout_ms, 1, kMax_Timeout_Ms);
  report.Timeout_Ms = timeout;

  // Modbus TCP: one read; once more only after a time-out. It runs beside the
  // EtherNet/IP question, so a silent device costs the longer of the two waits.
  std::atomic<bool> modbus_done{false};
  // Captures the locals by reference, so the worker has to be joined before this function returns.
  // While it runs it alone writes report.Modbus, and the calling thread keeps to the EtherNet/IP
  // fields.
  auto modbus = [&] {
    Modbus_Probe m = prober.Read_Holding_Register(target.Modbus_Address, target.Modbus_Port, timeout);
    if (Timed_Out(m.Outcome)) m = prober.Read_Holding_Register(target.Modbus_Address, target.Modbus_Port, timeout);
    report.Modbus = std::move(m);
    modbus_done = true;
  };
  std::thread worker;
  try {
    worker = std::thread(modbus);
  } catch (const std::system_error&) {
    // Here the read blocks the calling thread without running idle, and worker stays unjoinable,
    // so the wait at the end is skipped.
    modbus();  // no thread to be had: one after the other
  }

  // EtherNet/IP: a unicast ListIdentity; a second one only when the first got no answer.
  for (int attempt = 0; attempt < 2 && !report.EtherNetIP; ++attempt) {
    // Each attempt gets a fresh context, so a late answer to the first request is not taken for an
    // answer to the second.
    const Sender_Context context = New_Sender_Context(Response_Delay_For(timeout));
    const auto request = Encode_List_Identity(context);
    Udp_Query query;
    query.Request.assign(request.begin(), request.end());
    query.Port = kEtherNetIP_Port;
    query.Unicast = {target.EtherNetIP_Address};
    query.Window_Ms = timeout;
    auto valid = [&](const Udp_Answer& a) {
      return a.Source_Address == target.EtherNetIP_Address &&
             Parse_List_Identity(a.Bytes.data(), a.Bytes.size(), &context).has_value();
    };
    try {
      for (const Udp_Answer& a : finder.Exchange(query, idle, valid)) {
        // Tested again so that the result does not depend on how Exchange uses the predicate.
        if (!valid(a)) continue;
        report.EtherNetIP = Parse_List_Identity(a.Bytes.data(), a.Bytes.size(), &context);
        break;
      }
    } catch (const std::exception& e) {
      // An unusable network is no time-out, so there is no second attempt; the Modbus result is
      // still collected.
      report.EtherNetIP_Error = e.what();
      break;
    }
  }

  if (worker.joinable()) {
    if (idle) {
      // Keeps idle running while the Modbus read goes on; without an idle function the join simply
      // blocks.
      while (!modbus_done) {
        idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    worker.join();
  }
  return report;
}

int System_Error_Text(int error_number) {
  switch (error_number) {
    case ECONNREFUSED: return kText_Connection_Refused;
    case ETIMEDOUT: return kText_Connection_Timed_Out;
    case EHOSTUNREACH: return kText_No_Route_To_Host;
    case ENETUNREACH: return kText_Network_Unreachable;
    case ECONNRESET: return kText_Connection_Reset;
    default: return -1;
  }
}

std::string Modbus_Exception_Text(int code, const Text_Table& texts) {
  // Codes 1-6, 8, 10 and 11 in order; 7 and 9 are no exception of the protocol.
  static constexpr int kCodes[] = {1, 2, 3, 4, 5, 6, 8, 10, 11};
  // The position in kCodes, not the code, selects the text: code 8 is at index 6 and takes
  // kText_Modbus_Exception_1 + 6. The table's texts must keep this order without gaps.
  for (size_t i = 0; i < std::size(kCodes); ++i)
    if (kCodes[i] == code) return texts[kText_Modbus_Exception_1 + static_cast<int>(i)];
  return texts[kText_Modbus_Exception_Unknown];
}

std::string Modbus_Reason_Text(const Modbus_Probe& probe, const Text_Table& texts) {
  const int known = System_Error_Text(probe.System_Error);
  // A known system error goes before the outcome because it is more exact. The outcome speaks only
  // when the error number is 0.
  if (known >= 0) return texts[known];
  if (probe.System_Error == 0 && probe.Outcome == Modbus_Outcome::Refused) return texts[kText_Connection_Refused];
  if (probe.System_Error == 0 && probe.Outcome == Modbus_Outcome::Timed_Out) return texts[kText_Connection_Timed_Out];
  if (probe.System_Error != 0)
    return texts[kText_System_Error] + std::to_string(probe.System_Error) +
           (probe.Detail.empty() ? std::string() : " (" + probe.Detail + ")");
  return probe.Detail.empty() ? texts[kText_No_Valid_Reply] : probe.Detail;
}

std::string Modbus_Result_Text(const Probe_Report& r, const Text_Table& texts) {
  switch (r.Modbus.Outcome) {
    case Modbus_Outcome::Data: return texts[1735];
    case Modbus_Outcome::Exception:
      return texts[1736] + std::to_string(r.Modbus.Exception_Code) + ", " +
             Modbus_Exception_Text(r.Modbus.Exception_Code, texts);
    case Modbus_Outcome::No_Reply:
      // Names the clamped time that was really waited: a probe asked for 20000 ms reports 10000
      // ms.
      return texts[1734] + " (" + texts[1750] + std::to_string(r.Timeout_Ms) + " ms)";
    default: return texts[1734] + " (" + Modbus_Reason_Text(r.Modbus, texts) + ")";
  }
}

const char* Outcome_Name(Modbus_Outcome outcome) {
  switch (outcome) {
    case Modbus_Outcome::Data: return "answers";
    case Modbus_Outcome::Exception: return "answers with an exception";
    case Modbus_Outcome::Refused: return "refused";
    case Modbus_Outcome::Timed_Out: return "timed out";
    case Modbus_Outcome::No_Reply: return "no reply";
    case Modbus_Outcome::Failed: break;
  }
  return "failed";
}

// Knows the same codes as kCodes above; a new code has to go into both, or one of them will call
// it unknown.
const char* Modbus_Exception_Name(int code) {
  switch (code) {
    case 1: return "illegal function";
    case 2: return "illegal data address";
    case 3: return "illegal data value";
    case 4: return "server device failure";
    case 5: return "acknowledge";
    case 6: return "server device busy";
    case 8: return "memory parity error";
    case 10: return "gateway path unavailable";
    case 11: return "gateway target device failed to respond";
    default: return "unknown exception";
  }
}

}  // namespace tessora
