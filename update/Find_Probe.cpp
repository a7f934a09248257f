#include "update/Find_Probe.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <random>

#include "base/Product.h"
#include "image/Device_Image.h"

namespace tessora {

namespace {

uint32_t Address_Value(const Address& a) {
  return (uint32_t(a[0]) << 24) | (uint32_t(a[1]) << 16) | (uint32_t(a[2]) << 8) | uint32_t(a[3]);
}

}  // namespace

Sender_Context New_Sender_Context() {
  std::random_device random;
  Sender_Context context;
  for (auto& byte : context) byte = static_cast<uint8_t>(random());
  return context;
}

std::vector<Found_Converter> Find_Converters(Device_Finder& finder, bool broadcast,
                                             const std::vector<uint32_t>& unicast, int window_ms,
                                             const std::function<void()>& idle) {
  const Sender_Context context = New_Sender_Context();
  const auto request = Encode_List_Identity(context);
  Udp_Query query;
  query.Request.assign(request.begin(), request.end());
  query.Port = kEtherNetIP_Port;
  query.Broadcast = broadcast;
  query.Unicast = unicast;
  query.Window_Ms = std::clamp(window_ms, 1, kMax_Timeout_Ms);
  const auto answers = finder.Exchange(query, idle, {});

  std::vector<Found_Converter> found;
  for (const Udp_Answer& answer : answers) {
    const auto id = Parse_List_Identity(answer.Bytes.data(), answer.Bytes.size(), &context);
    if (!id) continue;
    // A device reached by broadcast and by unicast (or on two interfaces) answers twice.
    const bool twice = std::any_of(found.begin(), found.end(), [&](const Found_Converter& f) {
      return f.Source_Address == answer.Source_Address && f.Id.Serial_Number == id->Serial_Number;
    });
    if (!twice) found.push_back({answer.Source_Address, *id});
  }
  std::stable_sort(found.begin(), found.end(), [](const Found_Converter& a, const Found_Converter& b) {
    return a.Source_Address < b.Source_Address;
  });
  return found;
}

std::optional<Probe_Target> Probe_Target_Of_Project(const std::string& project_folder, std::string& error) {
  const std::filesystem::path file = std::filesystem::path(project_folder) / kParGen_File_Name;
  std::error_code ec;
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

  // EtherNet/IP: a unicast ListIdentity; a second one only when the first got no answer.
  for (int attempt = 0; attempt < 2 && !report.EtherNetIP; ++attempt) {
    const Sender_Context context = New_Sender_Context();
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
        if (!valid(a)) continue;
        report.EtherNetIP = Parse_List_Identity(a.Bytes.data(), a.Bytes.size(), &context);
        break;
      }
    } catch (const std::exception& e) {
      report.EtherNetIP_Error = e.what();
      break;
    }
  }

  // Modbus TCP: one read; once more only after a time-out.
  report.Modbus = prober.Read_Holding_Register(target.Modbus_Address, target.Modbus_Port, timeout);
  if (report.Modbus.Outcome == Modbus_Outcome::Timed_Out) {
    if (idle) idle();
    report.Modbus = prober.Read_Holding_Register(target.Modbus_Address, target.Modbus_Port, timeout);
  }
  return report;
}

const char* Outcome_Name(Modbus_Outcome outcome) {
  switch (outcome) {
    case Modbus_Outcome::Data: return "answers";
    case Modbus_Outcome::Exception: return "answers with an exception";
    case Modbus_Outcome::Refused: return "refused";
    case Modbus_Outcome::Timed_Out: return "timed out";
    case Modbus_Outcome::Failed: break;
  }
  return "failed";
}

}  // namespace tessora
