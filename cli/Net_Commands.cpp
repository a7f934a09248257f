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

#include "base/Product.h"
#include "update/Find_Probe.h"

namespace tessora {

namespace {

struct Options {
  int Timeout_Ms = 0;
  bool Json = false;
  std::optional<std::string> Range;
  std::optional<int> Rate;
  int Jobs = kProbe_Jobs;
  std::vector<std::string> Operands;
};

// A whole number from `low` to `high` written in at most 7 decimal digits.
std::optional<int> Number(const std::string& v, int low, int high) {
  if (v.empty() || v.size() > 7 || v.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const int value = std::stoi(v);
  if (value < low || value > high) return std::nullopt;
  return value;
}

// Parses the options (`extra`: the options of this command besides --timeout
// and --json); false with `error` set on a usage error.
bool Parse_Options(const std::vector<std::string>& args, int default_timeout, const std::vector<std::string>& extra,
                   Options& o, std::string& error) {
  o.Timeout_Ms = default_timeout;
  auto value_of = [&](size_t& i, const char* what) -> const std::string* {
    if (i + 1 >= args.size()) {
      error = args[i] + " needs " + what;
      return nullptr;
    }
    return &args[++i];
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool allowed = std::find(extra.begin(), extra.end(), a) != extra.end();
    if (a == "--json") {
      o.Json = true;
    } else if (a == "--timeout") {
      const std::string* v = value_of(i, "a number of milliseconds");
      if (!v) return false;
      const auto n = Number(*v, 1, kMax_Timeout_Ms);
      if (!n) {
        error = "--timeout takes 1 to " + std::to_string(kMax_Timeout_Ms) + " milliseconds, not \"" + *v + "\"";
        return false;
      }
      o.Timeout_Ms = *n;
    } else if (a == "--range" && allowed) {
      const std::string* v = value_of(i, "a range like 192.168.10.0/24");
      if (!v) return false;
      o.Range = *v;
    } else if (a == "--rate" && allowed) {
      const std::string* v = value_of(i, "a number of requests per second");
      if (!v) return false;
      o.Rate = Number(*v, 1, kMax_Rate);
      if (!o.Rate) {
        error = "--rate takes 1 to " + std::to_string(kMax_Rate) + " requests per second, not \"" + *v + "\"";
        return false;
      }
    } else if (a == "--jobs" && allowed) {
      const std::string* v = value_of(i, "a number of folders");
      if (!v) return false;
      const auto n = Number(*v, 1, kMax_Probe_Jobs);
      if (!n) {
        error = "--jobs takes 1 to " + std::to_string(kMax_Probe_Jobs) + " folders at once, not \"" + *v + "\"";
        return false;
      }
      o.Jobs = *n;
    } else if (a.size() > 1 && a[0] == '-') {
      error = "unknown option \"" + a + "\"";
      return false;
    } else {
      o.Operands.push_back(a);
    }
  }
  return true;
}

// Length of the well-formed UTF-8 sequence at text[i] (no overlong forms, no
// surrogates, at most U+10FFFF), 0 when there is none.
size_t Utf8_Length(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (len == 0 || c > 0xF4 || i + len > text.size()) return 0;
  uint32_t cp = c & (0xFF >> (len + 1));
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  const uint32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
  return cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) ? len : 0;
}

// `text` as a JSON string literal, quotes included: quotes, backslashes and
// control characters escaped, bytes that are not UTF-8 (a folder name may
// hold any) as U+FFFD, so the result is always valid JSON.
std::string Json_Text(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else if (c >= 0x80) {
      const size_t len = Utf8_Length(text, i);
      out += len ? text.substr(i, len) : "\xEF\xBF\xBD";
      i += len ? len : 1;
      continue;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out + "\"";
}

const char* Json_Bool(bool b) { return b ? "true" : "false"; }

std::string Identity_Json(const Identity& id) {
  return "\"product_name\":" + Json_Text(id.Product_Name) + ",\"revision\":\"" + Revision_Text(id) +
         "\",\"serial_number\":\"" + Serial_Text(id.Serial_Number) + "\",\"vendor_id\":" + std::to_string(id.Vendor_Id) +
         ",\"device_type\":" + std::to_string(id.Device_Type) + ",\"product_code\":" +
         std::to_string(id.Product_Code) + ",\"status\":" + std::to_string(id.Status) + ",\"state\":" +
         std::to_string(id.State) + ",\"socket_address\":\"" + Dotted_IPv4(id.Socket_Address) +
         "\",\"this_product\":" + Json_Bool(Is_This_Product(id));
}

// "  (not a KD40125)" after a device that is not this product's converter.
std::string Other_Device_Note() { return std::string("  (not a ") + kDevice_Code + ")"; }

// How a Modbus TCP slave took the read, for a person.
std::string Modbus_Text(const Probe_Report& r) {
  switch (r.Modbus.Outcome) {
    case Modbus_Outcome::Data: return "answers";
    case Modbus_Outcome::Exception:
      return "answers (Modbus exception " + std::to_string(r.Modbus.Exception_Code) + ", " +
             Modbus_Exception_Name(r.Modbus.Exception_Code) + ")";
    case Modbus_Outcome::No_Reply:
      return "not answering (connected, no reply within " + std::to_string(r.Timeout_Ms) + " ms)";
    default:
      return std::string("not answering (") + Outcome_Name(r.Modbus.Outcome) +
             (r.Modbus.Detail.empty() ? "" : ": " + r.Modbus.Detail) + ")";
  }
}

// The status of one probe: 0 when every interface answers and the device at
// the EtherNet/IP address is this product, 1 otherwise, 3 without a network.
int Probe_Status(const Probe_Report& r) {
  if (!r.EtherNetIP_Error.empty()) return kNet_Exit_Failure;
  return r.All_Answer() && r.EtherNetIP_Is_Converter() ? kNet_Exit_Ok : kNet_Exit_Not_Answering;
}

// One probe's result: JSON object, or two lines each after `prefix`.
std::string Report_Text(const Probe_Report& r, bool json, const std::string* folder, const std::string& prefix) {
  const Probe_Target& target = r.Target;
  const std::string eip_address = Dotted_IPv4(target.EtherNetIP_Address);
  const std::string mb_address = Dotted_IPv4(target.Modbus_Address);
  std::ostringstream out;
  if (json) {
    out << "{";
    if (folder) out << "\"folder\":" << Json_Text(*folder) << ",";
    out << "\"ethernetip\":{\"address\":\"" << eip_address << "\",\"port\":" << kEtherNetIP_Port
        << ",\"answers\":" << Json_Bool(r.EtherNetIP_Answers());
    if (r.EtherNetIP) out << "," << Identity_Json(*r.EtherNetIP);
    if (!r.EtherNetIP_Error.empty()) out << ",\"error\":" << Json_Text(r.EtherNetIP_Error);
    out << "},\"modbus_tcp\":{\"address\":\"" << mb_address << "\",\"port\":" << target.Modbus_Port
        << ",\"answers\":" << Json_Bool(r.Modbus_Answers()) << ",\"outcome\":\"" << Outcome_Name(r.Modbus.Outcome)
        << "\"";
    if (r.Modbus.Outcome == Modbus_Outcome::Exception)
      out << ",\"exception_code\":" << r.Modbus.Exception_Code << ",\"exception_name\":\""
          << Modbus_Exception_Name(r.Modbus.Exception_Code) << "\"";
    if (!r.Modbus.Detail.empty()) out << ",\"detail\":" << Json_Text(r.Modbus.Detail);
    out << "},\"all_answer\":" << Json_Bool(r.All_Answer()) << "}";
    return out.str();
  }
  out << prefix << "EtherNet/IP " << eip_address << ":" << kEtherNetIP_Port << "  ";
  if (r.EtherNetIP) {
    out << "answers: " << r.EtherNetIP->Product_Name << ", revision " << Revision_Text(*r.EtherNetIP) << ", serial "
        << Serial_Text(r.EtherNetIP->Serial_Number);
    if (!r.EtherNetIP_Is_Converter()) out << Other_Device_Note();
    out << "\n";
  } else {
    out << "not answering" << (r.EtherNetIP_Error.empty() ? "" : " (" + r.EtherNetIP_Error + ")") << "\n";
  }
  out << prefix << "Modbus TCP  " << mb_address << ":" << target.Modbus_Port << "  " << Modbus_Text(r) << "\n";
  return out.str();
}

// What one folder printed and its status.
struct Folder_Result {
  std::string Out, Err;
  int Status = kNet_Exit_Ok;
};

Folder_Result Probe_Folder(const std::string& folder, const Options& o, bool several, Device_Finder& finder,
                           Interface_Prober& prober) {
  Folder_Result result;
  std::string error;
  const auto target = Probe_Target_Of_Project(folder, error);
  if (!target) {
    result.Err = "probe: " + error + "\n";
    // In a list of results the folder keeps its place, with what went wrong.
    if (o.Json && several) result.Out = "{\"folder\":" + Json_Text(folder) + ",\"error\":" + Json_Text(error) + "}";
    result.Status = kNet_Exit_Failure;
    return result;
  }
  const Probe_Report r = Probe_Interfaces(finder, prober, *target, o.Timeout_Ms);
  result.Out = Report_Text(r, o.Json, &folder, several ? folder + ": " : "");
  result.Status = Probe_Status(r);
  return result;
}

// Probes the folders `jobs` at a time and prints each result as soon as it
// and all before it are done, in the order given.
int Probe_Folders(const Options& o, std::ostream& out, std::ostream& err, Device_Finder& finder,
                  Interface_Prober& prober) {
  const std::vector<std::string>& folders = o.Operands;
  const size_t n = folders.size();
  const bool several = n > 1;
  std::vector<Folder_Result> results(n);
  std::vector<char> done(n, 0);
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next++) < n;) {
      Folder_Result r = Probe_Folder(folders[i], o, several, finder, prober);
      std::lock_guard<std::mutex> lock(mutex);
      results[i] = std::move(r);
      done[i] = 1;
      changed.notify_all();
    }
  };
  std::vector<std::thread> workers;
  const size_t jobs = std::min(n, static_cast<size_t>(std::max(o.Jobs, 1)));
  for (size_t j = 0; j < jobs && n > 1; ++j) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // as many as the system gives
    }
  }
  if (workers.empty()) work();

  int status = kNet_Exit_Ok;
  if (o.Json && several) out << "[";
  for (size_t i = 0; i < n; ++i) {
    Folder_Result r;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return done[i] != 0; });
      r = std::move(results[i]);
    }
    if (o.Json && several && i > 0) out << ",\n ";
    out << r.Out << (o.Json && !several && !r.Out.empty() ? "\n" : "");
    err << r.Err;
    out.flush();
    status = std::max(status, r.Status);
  }
  if (o.Json && several) out << "]\n";
  for (std::thread& t : workers) t.join();
  return status;
}

}  // namespace

int Run_Discover(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Device_Finder& finder) {
  Options o;
  std::string error;
  if (!Parse_Options(args, kFind_Window_Ms, {"--range", "--rate"}, o, error)) {
    err << "discover: " << error << "\n";
    return kNet_Exit_Usage;
  }
  if (o.Operands.size() > 1) {
    err << "discover: at most one address\n";
    return kNet_Exit_Usage;
  }
  Find_Request request;
  if (o.Operands.size() == 1) {
    const auto address = Parse_IPv4(o.Operands[0]);
    if (!address) {
      err << "discover: \"" << o.Operands[0] << "\" is not an IPv4 address like 192.168.0.5\n";
      return kNet_Exit_Usage;
    }
    request.Unicast.push_back(*address);
  }
  if (o.Rate && !o.Range) {
    err << "discover: --rate paces the requests of --range\n";
    return kNet_Exit_Usage;
  }
  if (o.Range) {
    const auto hosts = Range_Hosts(*o.Range, kRange_Min_Prefix, error);
    if (!hosts) {
      err << "discover: --range: " << error << "\n";
      return kNet_Exit_Usage;
    }
    // The range replaces the broadcast: it is for subnets no broadcast reaches.
    request.Broadcast = false;
    request.Unicast.insert(request.Unicast.end(), hosts->begin(), hosts->end());
    request.Rate = o.Rate.value_or(kDefault_Rate);
  }
  request.Window_Ms = o.Timeout_Ms;
  std::vector<Found_Converter> found;
  try {
    found = Find_Converters(finder, request);
  } catch (const std::exception& e) {
    err << "discover: " << e.what() << "\n";
    return kNet_Exit_Failure;
  }
  if (o.Json) {
    out << "{\"devices\":[";
    for (size_t i = 0; i < found.size(); ++i) {
      out << (i ? "," : "") << "{\"address\":\"" << Dotted_IPv4(found[i].Source_Address) << "\","
          << Identity_Json(found[i].Id) << "}";
    }
    out << "]}\n";
  } else if (found.empty()) {
    out << "No device answered within " << o.Timeout_Ms << " ms.\n";
  } else {
    char line[96];
    std::snprintf(line, sizeof line, "%-15s  %-8s  %-10s  %s\n", "ADDRESS", "REVISION", "SERIAL", "PRODUCT");
    out << line;
    for (const Found_Converter& f : found) {
      std::snprintf(line, sizeof line, "%-15s  %-8s  %-10s  ", Dotted_IPv4(f.Source_Address).c_str(),
                    Revision_Text(f.Id).c_str(), Serial_Text(f.Id.Serial_Number).c_str());
      out << line << f.Id.Product_Name;
      if (!f.This_Product) out << Other_Device_Note();
      // The device's own view of its address, when it differs from who answered.
      if (f.Id.Socket_Address != f.Source_Address) out << "  (says " << Dotted_IPv4(f.Id.Socket_Address) << ")";
      out << "\n";
    }
  }
  return found.empty() ? kNet_Exit_Not_Answering : kNet_Exit_Ok;
}

int Run_Probe(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Device_Finder& finder,
              Interface_Prober& prober) {
  Options o;
  std::string error;
  if (!Parse_Options(args, kProbe_Timeout_Ms, {"--jobs"}, o, error)) {
    err << "probe: " << error << "\n";
    return kNet_Exit_Usage;
  }
  if (o.Operands.empty()) {
    err << "probe: give project folders, or an address and a port\n";
    return kNet_Exit_Usage;
  }
  // An address and a port: two operands, the first an IPv4 address (a folder
  // of that name is given as ./NAME).
  const auto address = o.Operands.size() == 2 ? Parse_IPv4(o.Operands[0]) : std::nullopt;
  if (!address) return Probe_Folders(o, out, err, finder, prober);
  const auto port = Number(o.Operands[1], 1, 65535);
  if (!port) {
    err << "probe: give a project folder, or an IPv4 address and a port from 1 to 65535\n";
    return kNet_Exit_Usage;
  }
  Probe_Target target;
  target.EtherNetIP_Address = *address;
  target.Modbus_Address = *address;
  target.Modbus_Port = static_cast<uint16_t>(*port);
  const Probe_Report r = Probe_Interfaces(finder, prober, target, o.Timeout_Ms);
  out << Report_Text(r, o.Json, nullptr, "") << (o.Json ? "\n" : "");
  return Probe_Status(r);
}

}  // namespace tessora
