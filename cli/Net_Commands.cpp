#include "cli/Net_Commands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "base/Added_Texts.h"
#include "base/Product.h"
#include "cli/Cli.h"
#include "cli/Cli_Json.h"
#include "update/Find_Probe.h"

namespace tessora {

namespace {

// The identity's fields, added to `j`.
void Add_Identity(Json& j, const Identity& id) {
  j["product_name"] = id.Product_Name;
  j["revision"] = Revision_Text(id);
  j["serial_number"] = Serial_Text(id.Serial_Number);
  j["vendor_id"] = id.Vendor_Id;
  j["device_type"] = id.Device_Type;
  j["product_code"] = id.Product_Code;
  j["status"] = id.Status;
  j["state"] = id.State;
  j["socket_address"] = Dotted_IPv4(id.Socket_Address);
  j["this_product"] = Is_This_Product(id);
}

// "  (Other device, not a KD40125)" after a device that is not this product's converter.
std::string Other_Device_Note(const Text_Table& texts) { return "  (" + texts[1748] + " " + kDevice_Code + ")"; }

// The number of characters of UTF-8 text (its continuation bytes not counted).
size_t Characters(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// `text` and blanks to at least `width` characters, then two blanks.
std::string Column(const std::string& text, size_t width) {
  return text + std::string(width > Characters(text) ? width - Characters(text) : 0, ' ') + "  ";
}

// The status of one probe: 0 when every interface answers and the device at
// the EtherNet/IP address is this product, 1 otherwise, 3 without a network.
int Probe_Status(const Probe_Report& r) {
  if (!r.EtherNetIP_Error.empty()) return kCli_File;
  return r.All_Answer() && r.EtherNetIP_Is_Converter() ? kCli_Ok : kCli_Failed;
}

// One probe's result: JSON object, or two lines each after `prefix`.
std::string Report_Text(const Probe_Report& r, bool json, const std::string* folder, const std::string& prefix,
                        const Text_Table& texts) {
  const Probe_Target& target = r.Target;
  const std::string eip_address = Dotted_IPv4(target.EtherNetIP_Address);
  const std::string mb_address = Dotted_IPv4(target.Modbus_Address);
  std::ostringstream out;
  if (json) {
    Json j = Json::object();
    if (folder) j["folder"] = *folder;
    Json eip = {{"address", eip_address}, {"port", kEtherNetIP_Port}, {"answers", r.EtherNetIP_Answers()}};
    if (r.EtherNetIP) Add_Identity(eip, *r.EtherNetIP);
    if (!r.EtherNetIP_Error.empty()) eip["error"] = r.EtherNetIP_Error;
    Json mb = {{"address", mb_address},
               {"port", target.Modbus_Port},
               {"answers", r.Modbus_Answers()},
               {"outcome", Outcome_Name(r.Modbus.Outcome)}};
    if (r.Modbus.Outcome == Modbus_Outcome::Exception) {
      mb["exception_code"] = r.Modbus.Exception_Code;
      mb["exception_name"] = Modbus_Exception_Name(r.Modbus.Exception_Code);
    }
    if (!r.Modbus.Detail.empty()) mb["detail"] = r.Modbus.Detail;
    j["ethernetip"] = eip;
    j["modbus_tcp"] = mb;
    j["all_answer"] = r.All_Answer();
    // Each folder's own result, as a list of them does not exit with one.
    j["status"] = j["exit_status"] = Probe_Status(r);
    return Json_Line(j);
  }
  out << prefix << "EtherNet/IP " << eip_address << ":" << kEtherNetIP_Port << "  ";
  // In the table's language, as Probe's window says it.
  if (r.EtherNetIP) {
    out << texts[1732] << r.EtherNetIP->Product_Name << texts[1733] << Revision_Text(*r.EtherNetIP) << ", "
        << texts[1721] << " " << Serial_Text(r.EtherNetIP->Serial_Number);
    if (!r.EtherNetIP_Is_Converter()) out << Other_Device_Note(texts);
    out << "\n";
  } else {
    out << texts[1734] << (r.EtherNetIP_Error.empty() ? "" : " (" + r.EtherNetIP_Error + ")") << "\n";
  }
  out << prefix << "Modbus TCP  " << mb_address << ":" << target.Modbus_Port << "  " << Modbus_Result_Text(r, texts)
      << "\n";
  return out.str();
}

// What one folder printed and its status.
struct Folder_Result {
  std::string Out, Err;
  int Status = kCli_Ok;
};

Folder_Result Probe_Folder(const std::string& folder, const std::string& refused, int timeout_ms, bool json,
                           bool several, Device_Finder& finder, Interface_Prober& prober, const Text_Table& texts) {
  Folder_Result result;
  std::string error = refused;
  std::optional<Probe_Target> target;
  if (error.empty()) target = Probe_Target_Of_Project(folder, error);
  if (!target) {
    result.Err = Shown_Name(folder) + ": " + Shown_Name(error) + "\n";
    // In a list of results the folder keeps its place, with what went wrong.
    if (json)
      result.Out =
          Json_Line({{"folder", folder}, {"error", error}, {"status", kCli_File}, {"exit_status", kCli_File}});
    result.Status = kCli_File;
    return result;
  }
  const Probe_Report r = Probe_Interfaces(finder, prober, *target, timeout_ms);
  result.Out = Report_Text(r, json, &folder, several ? Shown_Name(folder) + ": " : "", texts);
  result.Status = Probe_Status(r);
  return result;
}

// Probes the folders `jobs` at a time and prints each result as soon as it
// and all before it are done, in the order given.
int Probe_Many(const std::vector<std::string>& folders, const std::vector<std::string>& refused, int timeout_ms,
               int jobs_wanted, bool json, std::ostream& out, std::ostream& err, Device_Finder& finder,
               Interface_Prober& prober, const Text_Table& texts) {
  const size_t n = folders.size();
  const bool several = n > 1;
  std::vector<Folder_Result> results(n);
  std::vector<char> done(n, 0);
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next++) < n;) {
      Folder_Result r = Probe_Folder(folders[i], i < refused.size() ? refused[i] : std::string(), timeout_ms, json,
                                     several, finder, prober, texts);
      std::lock_guard<std::mutex> lock(mutex);
      results[i] = std::move(r);
      done[i] = 1;
      changed.notify_all();
    }
  };
  std::vector<std::thread> workers;
  const size_t jobs = std::min(n, static_cast<size_t>(std::max(jobs_wanted, 1)));
  for (size_t j = 0; j < jobs && n > 1; ++j) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // as many as the system gives
    }
  }
  if (workers.empty()) work();

  int status = kCli_Ok;
  if (json && several) out << "[";
  for (size_t i = 0; i < n; ++i) {
    Folder_Result r;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return done[i] != 0; });
      r = std::move(results[i]);
    }
    if (json && several && i > 0) out << ",";
    out << r.Out << (json && !several && !r.Out.empty() ? "\n" : "");
    err << r.Err;
    out.flush();
    status = Cli_Worst(status, r.Status);
  }
  if (json && several) out << "]\n";
  for (std::thread& t : workers) t.join();
  return status;
}

}  // namespace

int Discover_Devices(const Find_Request& request, bool json, std::ostream& out, std::ostream& err,
                     Device_Finder& finder, const Text_Table& texts) {
  std::vector<Found_Converter> found;
  try {
    found = Find_Converters(finder, request);
  } catch (const No_Interface_Error& e) {
    // No usable interface: the document says so too.
    if (json)
      out << Json_Line({{"devices", Json::array()}, {"error", e.what()}, {"exit_status", kCli_File}}) << "\n";
    else
      err << "discover: " << texts[1744] << "\n";
    return kCli_File;
  } catch (const std::exception& e) {
    if (json)
      out << Json_Line({{"devices", Json::array()}, {"error", e.what()}, {"exit_status", kCli_File}}) << "\n";
    else
      err << "discover: " << texts[1737] << e.what() << "\n";
    return kCli_File;
  }
  if (json) {
    Json devices = Json::array();
    for (const Found_Converter& f : found) {
      Json device = {{"address", Dotted_IPv4(f.Source_Address)}};
      Add_Identity(device, f.Id);
      devices.push_back(device);
    }
    out << Json_Line({{"devices", devices}, {"exit_status", found.empty() ? kCli_Failed : kCli_Ok}}) << "\n";
  } else if (found.empty()) {
    out << texts[kText_No_Device_Within] << request.Window_Ms << " ms.\n";
  } else {
    // The headings of Find's columns; each column as wide as its widest entry
    // or heading, whatever the language.
    const std::string heading[4] = {texts[1718], texts[1720], texts[1721], texts[1719]};
    size_t width[3] = {std::max<size_t>(15, Characters(heading[0])), std::max<size_t>(8, Characters(heading[1])),
                       std::max<size_t>(10, Characters(heading[2]))};
    for (const Found_Converter& f : found) {
      width[0] = std::max(width[0], Dotted_IPv4(f.Source_Address).size());
      width[1] = std::max(width[1], Revision_Text(f.Id).size());
      width[2] = std::max(width[2], Serial_Text(f.Id.Serial_Number).size());
    }
    out << Column(heading[0], width[0]) << Column(heading[1], width[1]) << Column(heading[2], width[2]) << heading[3]
        << "\n";
    for (const Found_Converter& f : found) {
      out << Column(Dotted_IPv4(f.Source_Address), width[0]) << Column(Revision_Text(f.Id), width[1])
          << Column(Serial_Text(f.Id.Serial_Number), width[2]) << f.Id.Product_Name;
      if (!f.This_Product) out << Other_Device_Note(texts);
      // The device's own view of its address, when it differs from who answered.
      if (f.Id.Socket_Address != f.Source_Address)
        out << "  (" << texts[kText_Says_Address] << Dotted_IPv4(f.Id.Socket_Address) << ")";
      out << "\n";
    }
  }
  return found.empty() ? kCli_Failed : kCli_Ok;
}

int Probe_Target_Now(const Probe_Target& target, int timeout_ms, bool json, std::ostream& out, Device_Finder& finder,
                     Interface_Prober& prober, const Text_Table& texts) {
  const Probe_Report r = Probe_Interfaces(finder, prober, target, timeout_ms);
  out << Report_Text(r, json, nullptr, "", texts) << (json ? "\n" : "");
  return Probe_Status(r);
}

int Probe_Folders(const std::vector<std::string>& folders, const std::vector<std::string>& refused, int timeout_ms,
                  int jobs, bool json, std::ostream& out, std::ostream& err, Device_Finder& finder,
                  Interface_Prober& prober, const Text_Table& texts) {
  return Probe_Many(folders, refused, timeout_ms, jobs, json, out, err, finder, prober, texts);
}

}  // namespace tessora
