/*
 * Turns the arguments of two network commands into calls on the finder and prober, and the results
 * into text or JSON on `out` plus an exit code. Both commands use one option parser, each with its
 * own default time-out, then check the operands left over, so a usage error ends the command
 * before the network is used. Messages go to `err` under the command's name. The JSON helpers
 * return fragments, which the commands join with their own commas and braces.
 */
#include "update/Net_Commands.h"

#include <cstdio>
#include <optional>

#include "update/Find_Probe.h"

namespace tessora {

namespace {

// Timeout_Ms is 0 only until Parse_Options stores the command's default. Operands keeps the other
// arguments in order, for the command to count and read.
struct Options {
  int Timeout_Ms = 0;
  bool Json = false;
  std::vector<std::string> Operands;
};

// Parses the options; false with `error` set on a usage error.
bool Parse_Options(const std::vector<std::string>& args, int default_timeout, Options& o, std::string& error) {
  o.Timeout_Ms = default_timeout;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") {
      o.Json = true;
    } else if (a == "--timeout") {
      if (i + 1 >= args.size()) {
        error = "--timeout needs a number of milliseconds";
        return false;
      }
      // Stepping past the value keeps the loop from reading it as an argument of its own, so
      // "--timeout -5" fails as a bad number, not as an unknown option.
      const std::string& v = args[++i];
      int value = 0;
      // std::stoi throws on empty text and on numbers too large for int, so it runs only on one to
      // five digits: "99999" converts and meets the range check, "100000" is refused by its
      // length.
      bool digits = !v.empty() && v.size() <= 5;
      for (char c : v) digits = digits && c >= '0' && c <= '9';
      if (digits) value = std::stoi(v);
      if (!digits || value < 1 || value > kMax_Timeout_Ms) {
        error = "--timeout takes 1 to " + std::to_string(kMax_Timeout_Ms) + " milliseconds, not \"" + v + "\"";
        return false;
      }
      o.Timeout_Ms = value;
    } else if (a.size() > 1 && a[0] == '-') {
      error = "unknown option \"" + a + "\"";
      return false;
    } else {
      // A lone "-" also lands here, since an option needs at least one more character.
      o.Operands.push_back(a);
    }
  }
  return true;
}

// `text` as a JSON string literal, quotes included. Product names are
// printable ASCII already; system messages may hold anything but quotes and
// control characters are escaped.
std::string Json_Text(const std::string& text) {
  std::string out = "\"";
  // Read as unsigned, bytes from 0x80 up are copied unchanged; as negative chars they would pass
  // the test for control characters.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Returns members without enclosing braces, so a caller can set them beside its own, such as the
// address. Only the name needs Json_Text, as the other values are formatted from numbers.
std::string Identity_Json(const Identity& id) {
  return "\"product_name\":" + Json_Text(id.Product_Name) + ",\"revision\":\"" + Revision_Text(id) +
         "\",\"serial_number\":\"" + Serial_Text(id.Serial_Number) + "\",\"vendor_id\":" + std::to_string(id.Vendor_Id) +
         ",\"device_type\":" + std::to_string(id.Device_Type) + ",\"product_code\":" +
         std::to_string(id.Product_Code) + ",\"status\":" + std::to_string(id.Status) + ",\"state\":" +
         std::to_string(id.State) + ",\"socket_address\":\"" + Dotted_IPv4(id.Socket_Address) + "\"";
}

}  // namespace

// Writes to `out` only once the search has returned, so a failed search leaves it untouched.
// Finding nothing is no error: JSON gives an empty devices list, text gives a sentence, and both
// return kNet_Exit_Not_Answering.
int Run_Discover(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Device_Finder& finder) {
  Options o;
  std::string error;
  if (!Parse_Options(args, kFind_Window_Ms, o, error)) {
    err << "discover: " << error << "\n";
    return kNet_Exit_Usage;
  }
  std::vector<uint32_t> unicast;
  if (o.Operands.size() > 1) {
    err << "discover: at most one address\n";
    return kNet_Exit_Usage;
  }
  if (o.Operands.size() == 1) {
    const auto address = Parse_IPv4(o.Operands[0]);
    if (!address) {
      err << "discover: \"" << o.Operands[0] << "\" is not an IPv4 address like 192.168.0.5\n";
      return kNet_Exit_Usage;
    }
    unicast.push_back(*address);
  }
  std::vector<Found_Converter> found;
  try {
    found = Find_Converters(finder, true, unicast, o.Timeout_Ms);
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
    // Address, revision and serial take at most 15, 8 and 10 columns, 39 characters with the gaps,
    // so they fit. The name is streamed separately, so its length does not matter here.
    char line[96];
    std::snprintf(line, sizeof line, "%-15s  %-8s  %-10s  %s\n", "ADDRESS", "REVISION", "SERIAL", "PRODUCT");
    out << line;
    for (const Found_Converter& f : found) {
      std::snprintf(line, sizeof line, "%-15s  %-8s  %-10s  ", Dotted_IPv4(f.Source_Address).c_str(),
                    Revision_Text(f.Id).c_str(), Serial_Text(f.Id.Serial_Number).c_str());
      out << line << f.Id.Product_Name;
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
  if (!Parse_Options(args, kProbe_Timeout_Ms, o, error)) {
    err << "probe: " << error << "\n";
    return kNet_Exit_Usage;
  }
  Probe_Target target;
  if (o.Operands.size() == 1) {
    const auto t = Probe_Target_Of_Project(o.Operands[0], error);
    if (!t) {
      err << "probe: " << error << "\n";
      return kNet_Exit_Failure;
    }
    target = *t;
  } else if (o.Operands.size() == 2) {
    const auto address = Parse_IPv4(o.Operands[0]);
    // -1 stands for text that is not a port and fails the range check below. The limit of five
    // digits keeps std::stoi within int: "70000" converts and is then refused, "00502" becomes
    // 502.
    int port_value = -1;
    if (o.Operands[1].size() <= 5 && !o.Operands[1].empty() &&
        o.Operands[1].find_first_not_of("0123456789") == std::string::npos)
      port_value = std::stoi(o.Operands[1]);
    if (!address || port_value < 1 || port_value > 65535) {
      err << "probe: give a project folder, or an IPv4 address and a port from 1 to 65535\n";
      return kNet_Exit_Usage;
    }
    // The given port applies to Modbus alone; EtherNet/IP is reported with its fixed port 44818.
    target.EtherNetIP_Address = *address;
    target.Modbus_Address = *address;
    target.Modbus_Port = static_cast<uint16_t>(port_value);
  } else {
    err << "probe: give a project folder, or an address and a port\n";
    return kNet_Exit_Usage;
  }

  const Probe_Report r = Probe_Interfaces(finder, prober, target, o.Timeout_Ms);
  const std::string eip_address = Dotted_IPv4(target.EtherNetIP_Address);
  const std::string mb_address = Dotted_IPv4(target.Modbus_Address);
  if (o.Json) {
    out << "{\"ethernetip\":{\"address\":\"" << eip_address << "\",\"port\":" << kEtherNetIP_Port
        << ",\"answers\":" << (r.EtherNetIP_Answers() ? "true" : "false");
    // The identity's members sit directly in the ethernetip object and are absent when no identity
    // came back.
    if (r.EtherNetIP) out << "," << Identity_Json(*r.EtherNetIP);
    if (!r.EtherNetIP_Error.empty()) out << ",\"error\":" << Json_Text(r.EtherNetIP_Error);
    out << "},\"modbus_tcp\":{\"address\":\"" << mb_address << "\",\"port\":" << target.Modbus_Port
        << ",\"answers\":" << (r.Modbus_Answers() ? "true" : "false") << ",\"outcome\":\""
        << Outcome_Name(r.Modbus.Outcome) << "\"";
    if (r.Modbus.Outcome == Modbus_Outcome::Exception) out << ",\"exception_code\":" << r.Modbus.Exception_Code;
    if (!r.Modbus.Detail.empty()) out << ",\"detail\":" << Json_Text(r.Modbus.Detail);
    out << "},\"all_answer\":" << (r.All_Answer() ? "true" : "false") << "}\n";
  } else {
    out << "EtherNet/IP " << eip_address << ":" << kEtherNetIP_Port << "  ";
    if (r.EtherNetIP) {
      out << "answers: " << r.EtherNetIP->Product_Name << ", revision " << Revision_Text(*r.EtherNetIP)
          << ", serial " << Serial_Text(r.EtherNetIP->Serial_Number) << "\n";
    } else {
      out << "not answering" << (r.EtherNetIP_Error.empty() ? "" : " (" + r.EtherNetIP_Error + ")") << "\n";
    }
    out << "Modbus TCP  " << mb_address << ":" << target.Modbus_Port << "  ";
    if (r.Modbus_Answers()) {
      out << "answers";
      if (r.Modbus.Outcome == Modbus_Outcome::Exception) out << " (Modbus exception " << r.Modbus.Exception_Code << ")";
      out << "\n";
    } else {
      out << "not answering (" << Outcome_Name(r.Modbus.Outcome)
          << (r.Modbus.Detail.empty() ? "" : ": " + r.Modbus.Detail) << ")\n";
    }
  }
  // An EtherNet/IP error outranks the answers: the command returns 3 even if Modbus answered. A
  // Modbus detail has no such effect.
  if (!r.EtherNetIP_Error.empty()) return kNet_Exit_Failure;
  return r.All_Answer() ? kNet_Exit_Ok : kNet_Exit_Not_Answering;
}

}  // namespace tessora
