#include "cli/Cli_Commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "base/Projects.h"
#include "base/Added_Texts.h"
#include "base/Product.h"
#include "base/Workspace_State.h"
#include "base/Read_File.h"
#include "base/Xml_File.h"
#include "image/Checked_Image.h"
#include "pargen/Controllo_Dati.h"

namespace tessora {

namespace {

// Texts of the command line in the table (positions 2430-2449).
enum : int {
  kT_Created = 2430,
  kT_Saved = 2431,
  kT_Rules_Hold = 2432,
  kT_Not_Folder = 2433,
  kT_No_ParGen = 2434,
  kT_No_Differences = 2435,
  kT_None = 2436,
  kT_Image_Written = 2437,
  kT_Defaults_Image = 2438,
  kT_Cannot_Read = 2439,
  kT_Wrong_Size = 2440,
  kT_Checksum = 2441,
  kT_Stored = 2442,
  kT_Computed = 2443,
  kT_Consistent = 2444,
  kT_Mismatch = 2445,
  kT_Port_Copy = 2446,
  kT_Other_Bytes = 2447,
  kT_Nothing_Written = 2448,
  kT_Device_Image = 2449,
};

// Window texts reused as labels, so that every label reads as in Set Communication.
enum : int {
  kT_EtherNetIP = 404, kT_EIP_IP = 405, kT_EIP_SM = 406, kT_EIP_GAT = 407, kT_EIP_Port = 408,
  kT_EIP_In = 409, kT_EIP_Out = 410,
  kT_Modbus = 499, kT_MB_IP = 500, kT_MB_SM = 501, kT_MB_GAT = 502, kT_MB_Port = 503,
};

bool Path_Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string Hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// Number of characters of a UTF-8 text, for aligning labels.
size_t Characters(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::string Join_Dotted(const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
  return a + "." + b + "." + c + "." + d;
}

void Error_Line(const Cli_Run& run, const std::string& item, const std::string& message) {
  run.Err << item << ": " << message << "\n";
}

// The folder argument of a subcommand that works on a configuration; reports
// and gives false when it is not a folder.
bool Configuration_Folder(const Cli_Run& run, const std::string& folder) {
  if (Folder_Exists(folder)) return true;
  Error_Line(run, folder, run.T(kT_Not_Folder));
  return false;
}

// Reads the folder's ParGen.xml as the window does; reports a file that
// cannot be read or parsed (with line and column) and gives nullopt.
std::optional<ParGen_Values> Read_Window_Values(const Cli_Run& run, const std::string& folder) {
  try {
    return Read_ParGen_File(Join_Path(folder, kParGen_File_Name));
  } catch (const Xml_File_Error& e) {
    Error_Line(run, folder, e.what());
    return std::nullopt;
  }
}

// Prints fields grouped under their group's name, labels aligned.
void Print_Fields(const Cli_Run& run, const std::vector<Cli_Field>& fields) {
  size_t width = 0;
  for (const Cli_Field& f : fields) width = std::max(width, Characters(f.Label));
  std::string group;
  for (const Cli_Field& f : fields) {
    if (f.Group != group) run.Out << (group = f.Group) << "\n";
    run.Out << "  " << f.Label << ":" << std::string(width - Characters(f.Label) + 1, ' ') << f.Shown << "\n";
  }
}

// `"eip": {"ip": "...", ...}, "mb": {...}` from fields whose keys are "group.name".
std::string Json_Groups(const std::vector<Cli_Field>& fields) {
  std::string out;
  std::string group;
  for (const Cli_Field& f : fields) {
    const size_t dot = f.Key.find('.');
    const std::string g = f.Key.substr(0, dot);
    if (g != group) {
      if (!group.empty()) out += "}, ";
      out += Json_String(g) + ": {";
      group = g;
    } else {
      out += ", ";
    }
    out += Json_String(f.Key.substr(dot + 1)) + ": " + (f.Number ? f.Value : Json_String(f.Value));
  }
  if (!group.empty()) out += "}";
  return out;
}

// A value from a file as it may go to a terminal: control characters (which a
// hand-edited ParGen.xml may hold, escape sequences included) become "?".
std::string Printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

Cli_Field Field(const Cli_Run& run, int group, int label, const char* key, const std::string& value,
                bool number = false) {
  return Cli_Field{run.T(group), run.T(label), key, value, Printable(value), number};
}

Cli_Field Gateway_Field(const Cli_Run& run, int group, int label, const char* key, bool used,
                        const std::string& dotted) {
  Cli_Field f = Field(run, group, label, key, used ? dotted : "none");
  if (!used) f.Shown = run.T(kT_None);
  return f;
}

// Splits "a.b.c.d" into its four parts; false when there are not four.
bool Four_Parts(const std::string& text, std::array<std::string, 4>& parts) {
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    size_t dot = text.find('.', start);
    if ((i < 3) != (dot != std::string::npos)) return false;
    parts[i] = text.substr(start, i < 3 ? dot - start : std::string::npos);
    start = dot + 1;
  }
  return true;
}

using Text_Member = std::string ParGen_Values::*;

struct Short_Target {
  const char* Name;
  std::array<Text_Member, 4> Members;  // four for an address, the first alone otherwise
  int Count;
  bool ParGen_Values::*Switch;        // gateways: the switch that "none" turns off
};

const Short_Target kShort_Targets[] = {
    {"eip.ip", {&ParGen_Values::E_IP1, &ParGen_Values::E_IP2, &ParGen_Values::E_IP3, &ParGen_Values::E_IP4}, 4, nullptr},
    {"eip.mask", {&ParGen_Values::E_SM1, &ParGen_Values::E_SM2, &ParGen_Values::E_SM3, &ParGen_Values::E_SM4}, 4, nullptr},
    {"eip.gateway", {&ParGen_Values::E_GAT1, &ParGen_Values::E_GAT2, &ParGen_Values::E_GAT3, &ParGen_Values::E_GAT4}, 4,
     &ParGen_Values::CB_EN_GAT},
    {"eip.port", {&ParGen_Values::E_PORT}, 1, nullptr},
    {"eip.in", {&ParGen_Values::E_NB_Input}, 1, nullptr},
    {"eip.out", {&ParGen_Values::E_NB_Output}, 1, nullptr},
    {"mb.ip", {&ParGen_Values::E_IP1_Modbus_TCP_Slave, &ParGen_Values::E_IP2_Modbus_TCP_Slave,
               &ParGen_Values::E_IP3_Modbus_TCP_Slave, &ParGen_Values::E_IP4_Modbus_TCP_Slave}, 4, nullptr},
    {"mb.mask", {&ParGen_Values::E_SM1_Modbus_TCP_Slave, &ParGen_Values::E_SM2_Modbus_TCP_Slave,
                 &ParGen_Values::E_SM3_Modbus_TCP_Slave, &ParGen_Values::E_SM4_Modbus_TCP_Slave}, 4, nullptr},
    {"mb.gateway", {&ParGen_Values::E_GAT1_Modbus_TCP_Slave, &ParGen_Values::E_GAT2_Modbus_TCP_Slave,
                    &ParGen_Values::E_GAT3_Modbus_TCP_Slave, &ParGen_Values::E_GAT4_Modbus_TCP_Slave}, 4,
     &ParGen_Values::CB_En_GAT_Modbus_TCP_Slave},
    {"mb.port", {&ParGen_Values::E_Port_Modbus_TCP_Slave}, 1, nullptr},
};

// Loads an operand of diff: a folder stands for the image build would write
// from it, anything else is read as an image file.
// A folder stands for the image build would write from it; `refused` gets
// the status build would give when it would refuse the folder.
std::optional<Device_Image> Diff_Operand(const Cli_Run& run, const std::string& path, int& refused) {
  if (Folder_Exists(path)) {
    Checked_Image checked;
    try {
      checked = Build_Checked_Image(Join_Path(path, kParGen_File_Name));
    } catch (const Xml_File_Error& e) {
      Error_Line(run, path, e.what());
      refused = kCli_File;
      return std::nullopt;
    }
    if (!checked.Built()) {
      Error_Line(run, path, Refusal_Text(checked, run.Texts));
      refused = checked.Refused == Image_Refusal::No_ParGen ? kCli_File : kCli_Failed;
      return std::nullopt;
    }
    return checked.Image;
  }
  uint64_t size = 0;
  std::string error;
  std::optional<Device_Image> image = Read_Image_File(path, size, error);
  if (!image) {
    Error_Line(run, path, run.Texts[kT_Cannot_Read] + error);
    refused = kCli_File;
  } else if (size != kImage_Size) {
    Error_Line(run, path, run.Texts[kT_Wrong_Size] + std::to_string(size));
    refused = kCli_File;
    image.reset();
  }
  return image;
}

// True for the image bytes that Image_Fields names (and the checksum).
bool Named_Offset(int offset) {
  return (offset >= 40 && offset < 52) || (offset >= 54 && offset < 58) || (offset >= 116 && offset < 124) ||
         (offset >= 304 && offset < 316) || offset >= kChecksum_Offset;
}

}  // namespace

const std::vector<Cli_Short_Name> kCli_Short_Names = {
    {"eip.ip=A.B.C.D", "EtherNet/IP address (EtherNetIP_IP1..4)"},
    {"eip.mask=A.B.C.D", "EtherNet/IP subnet mask (EtherNetIP_SM1..4)"},
    {"eip.gateway=A.B.C.D", "EtherNet/IP gateway, on (EtherNetIP_GAT1..4, EtherNetIP_EN_GAT=1)"},
    {"eip.gateway=none", "EtherNet/IP gateway off (EtherNetIP_EN_GAT=0)"},
    {"eip.port=N", "EtherNet/IP port (EtherNetIP_PORT, must be 44818)"},
    {"eip.in=N", "EtherNet/IP input bytes (EtherNetIP_NB_Input, 0 to 500)"},
    {"eip.out=N", "EtherNet/IP output bytes (EtherNetIP_NB_Output, 0 to 496)"},
    {"mb.ip=A.B.C.D", "Modbus TCP slave address (Modbus_TCP_Slave_IP1..4)"},
    {"mb.mask=A.B.C.D", "Modbus TCP slave subnet mask (Modbus_TCP_Slave_SM1..4)"},
    {"mb.gateway=A.B.C.D", "Modbus TCP slave gateway, on (.._GAT1..4, .._EN_GAT=1)"},
    {"mb.gateway=none", "Modbus TCP slave gateway off (Modbus_TCP_Slave_EN_GAT=0)"},
    {"mb.port=N", "Modbus TCP slave port (Modbus_TCP_Slave_Port)"},
};

std::optional<std::string> Apply_Assignment(ParGen_Values& values, const std::string& name,
                                            const std::string& value) {
  // No rule looks at an unused gateway's numbers, so without this a value the
  // file cannot hold would be saved as another one.
  if (!Xml_Keeps_Text(value))
    return name + ": the value holds a control character or bytes that are not UTF-8, which ParGen.xml cannot keep";
  for (const ParGen_Text_Field& f : kParGen_Text_Fields) {
    if (name == f.Element) {
      values.*f.Field = value;
      return std::nullopt;
    }
  }
  for (auto [element, member] : {std::pair{"EtherNetIP_EN_GAT", &ParGen_Values::CB_EN_GAT},
                                 std::pair{"Modbus_TCP_Slave_EN_GAT", &ParGen_Values::CB_En_GAT_Modbus_TCP_Slave}}) {
    if (name != element) continue;
    if (value != "1" && value != "0") return name + " takes 1 (gateway used) or 0 (no gateway)";
    values.*member = value == "1";
    return std::nullopt;
  }
  for (const Short_Target& t : kShort_Targets) {
    if (name != t.Name) continue;
    if (t.Switch && value == "none") {
      values.*t.Switch = false;  // the gateway's numbers stay as they are, unused
      return std::nullopt;
    }
    if (t.Count == 1) {
      values.*t.Members[0] = value;
      return std::nullopt;
    }
    std::array<std::string, 4> parts;
    if (!Four_Parts(value, parts))
      return name + " takes four numbers separated by dots" + (t.Switch ? " or \"none\"" : "") + ", not \"" +
             value + "\"";
    for (int i = 0; i < 4; ++i) values.*t.Members[i] = parts[i];
    if (t.Switch) values.*t.Switch = true;
    return std::nullopt;
  }
  return "unknown field \"" + name + "\" (see 'tessora-cli --help')";
}

std::optional<Device_Image> Read_Image_File(const std::string& path, uint64_t& size, std::string& error) {
  // Checked reads of a regular file only: a folder, a FIFO or a device is
  // refused before the first read, so nothing blocks.
  std::string bytes;
  try {
    if (Read_Regular_File(path, bytes) == File_Read::Missing) {
      error = std::strerror(ENOENT);
      return std::nullopt;
    }
  } catch (const File_Read_Error& e) {
    error = e.Reason;
    return std::nullopt;
  }
  size = bytes.size();
  Device_Image image{};
  for (size_t i = 0; i < image.size() && i < bytes.size(); ++i) image[i] = static_cast<uint8_t>(bytes[i]);
  return image;
}

std::vector<Cli_Field> Image_Fields(const Device_Parameters& p, const Cli_Run& run) {
  const Address none{255, 255, 255, 255};
  return {
      Field(run, kT_EtherNetIP, kT_EIP_IP, "eip.ip", Dotted(p.EtherNetIP_IP)),
      Field(run, kT_EtherNetIP, kT_EIP_SM, "eip.mask", Dotted(p.EtherNetIP_SM)),
      Gateway_Field(run, kT_EtherNetIP, kT_EIP_GAT, "eip.gateway", p.EtherNetIP_GAT != none, Dotted(p.EtherNetIP_GAT)),
      Field(run, kT_EtherNetIP, kT_EIP_In, "eip.in", std::to_string(p.EtherNetIP_NB_Input), true),
      Field(run, kT_EtherNetIP, kT_EIP_Out, "eip.out", std::to_string(p.EtherNetIP_NB_Output), true),
      Field(run, kT_Modbus, kT_MB_IP, "mb.ip", Dotted(p.Modbus_TCP_Slave_IP)),
      Field(run, kT_Modbus, kT_MB_SM, "mb.mask", Dotted(p.Modbus_TCP_Slave_SM)),
      Gateway_Field(run, kT_Modbus, kT_MB_GAT, "mb.gateway", p.Modbus_TCP_Slave_GAT != none,
                    Dotted(p.Modbus_TCP_Slave_GAT)),
      Field(run, kT_Modbus, kT_MB_Port, "mb.port", std::to_string(p.Modbus_TCP_Slave_Port), true),
      Field(run, kT_Modbus, kT_Port_Copy, "mb.port_copy", std::to_string(p.Modbus_TCP_Slave_Port_Copy), true),
  };
}

std::vector<Cli_Field> Window_Fields(const ParGen_Values& v, const Cli_Run& run) {
  return {
      Field(run, kT_EtherNetIP, kT_EIP_IP, "eip.ip", Join_Dotted(v.E_IP1, v.E_IP2, v.E_IP3, v.E_IP4)),
      Field(run, kT_EtherNetIP, kT_EIP_SM, "eip.mask", Join_Dotted(v.E_SM1, v.E_SM2, v.E_SM3, v.E_SM4)),
      Gateway_Field(run, kT_EtherNetIP, kT_EIP_GAT, "eip.gateway", v.CB_EN_GAT,
                    Join_Dotted(v.E_GAT1, v.E_GAT2, v.E_GAT3, v.E_GAT4)),
      Field(run, kT_EtherNetIP, kT_EIP_Port, "eip.port", v.E_PORT),
      Field(run, kT_EtherNetIP, kT_EIP_In, "eip.in", v.E_NB_Input),
      Field(run, kT_EtherNetIP, kT_EIP_Out, "eip.out", v.E_NB_Output),
      Field(run, kT_Modbus, kT_MB_Port, "mb.port", v.E_Port_Modbus_TCP_Slave),
      Field(run, kT_Modbus, kT_MB_IP, "mb.ip",
            Join_Dotted(v.E_IP1_Modbus_TCP_Slave, v.E_IP2_Modbus_TCP_Slave, v.E_IP3_Modbus_TCP_Slave,
                        v.E_IP4_Modbus_TCP_Slave)),
      Field(run, kT_Modbus, kT_MB_SM, "mb.mask",
            Join_Dotted(v.E_SM1_Modbus_TCP_Slave, v.E_SM2_Modbus_TCP_Slave, v.E_SM3_Modbus_TCP_Slave,
                        v.E_SM4_Modbus_TCP_Slave)),
      Gateway_Field(run, kT_Modbus, kT_MB_GAT, "mb.gateway", v.CB_En_GAT_Modbus_TCP_Slave,
                    Join_Dotted(v.E_GAT1_Modbus_TCP_Slave, v.E_GAT2_Modbus_TCP_Slave, v.E_GAT3_Modbus_TCP_Slave,
                                v.E_GAT4_Modbus_TCP_Slave)),
  };
}

int Cmd_New(Cli_Run& run, const std::vector<std::string>& args) {
  // FOLDER is PARENT/NAME: NAME is created in the existing PARENT, one level,
  // exactly as New Configuration creates a name under PROJECTS.
  std::string path = args[0];
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  Workspace_State ws;
  ws.Projects_Path = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string reason;
  switch (Create_Project_Folder(ws, name, &reason)) {
    case New_Project_Result::Created:
      run.Out << run.Texts[kT_Created] << path << "\n";
      return kCli_Ok;
    case New_Project_Result::Empty_Name:
      Error_Line(run, args[0], run.Texts[107]);
      break;
    case New_Project_Result::Already_Exists:
      Error_Line(run, args[0], run.Texts[106]);
      break;
    case New_Project_Result::Not_Created:
      Error_Line(run, args[0], reason.empty() ? run.Texts[105] : run.Texts[105] + ": " + reason);
      break;
    case New_Project_Result::Name_Not_Portable:
      Error_Line(run, args[0], run.Texts[105] + "\n" + run.Texts[kText_Name_Not_Portable]);
      break;
  }
  return kCli_File;
}

int Cmd_Set(Cli_Run& run, const std::vector<std::string>& args) {
  const std::string& folder = args[0];
  // Every NAME=VALUE is checked before anything is read, so that a mistyped
  // name costs nothing.
  std::vector<std::pair<std::string, std::string>> assignments;
  ParGen_Values scratch = ParGen_Defaults();
  for (size_t i = 1; i < args.size(); ++i) {
    const size_t eq = args[i].find('=');
    if (eq == std::string::npos || eq == 0) return run.Usage("expected NAME=VALUE, not \"" + args[i] + "\"");
    assignments.emplace_back(args[i].substr(0, eq), args[i].substr(eq + 1));
    if (auto error = Apply_Assignment(scratch, assignments.back().first, assignments.back().second))
      return run.Usage(*error);
  }
  if (!Configuration_Folder(run, folder)) return kCli_File;
  std::optional<ParGen_Values> values = Read_Window_Values(run, folder);
  if (!values) {
    run.Err << run.Texts[kT_Nothing_Written] << "\n";
    return kCli_File;
  }
  for (const auto& [name, value] : assignments) Apply_Assignment(*values, name, value);
  // The window's OK: the 28 rules in order, the first broken one's message, nothing written.
  const Controllo_Result rules = Controllo_Dati(*values);
  if (!rules.Ok()) {
    run.Err << Controllo_Message(rules, run.Texts) << "\n";
    return kCli_Failed;
  }
  const std::string file = Join_Path(folder, kParGen_File_Name);
  const Write_Result written = Write_ParGen_File(file, *values);
  if (!written) {
    run.Err << written.Error << "\n";
    return kCli_File;
  }
  run.Out << run.Texts[kT_Saved] << file << "\n";
  return kCli_Ok;
}

int Cmd_Get(Cli_Run& run, const std::vector<std::string>& args) {
  const std::string& folder = args[0];
  if (!Configuration_Folder(run, folder)) return kCli_File;
  std::optional<ParGen_Values> values = Read_Window_Values(run, folder);
  if (!values) return kCli_File;
  const std::vector<Cli_Field> fields = Window_Fields(*values, run);
  if (!run.Options.Json) {
    Print_Fields(run, fields);
    return kCli_Ok;
  }
  const Controllo_Result rules = Controllo_Dati(*values);
  std::string elements;
  size_t text_index = 0;
  for (const char* element : kParGen_Elements) {
    const std::string name = element;
    std::string text;
    if (name == "EtherNetIP_EN_GAT") text = values->CB_EN_GAT ? "1" : "0";
    else if (name == "Modbus_TCP_Slave_EN_GAT") text = values->CB_En_GAT_Modbus_TCP_Slave ? "1" : "0";
    else text = (*values).*kParGen_Text_Fields[text_index++].Field;
    elements += (elements.empty() ? "" : ", ") + Json_String(name) + ": " + Json_String(text);
  }
  run.Out << "{\"folder\": " << Json_String(folder)
          << ", \"pargen\": " << (Path_Exists(Join_Path(folder, kParGen_File_Name)) ? "true" : "false")
          << ", \"elements\": {" << elements << "}, " << Json_Groups(fields)
          << ", \"valid\": " << (rules.Ok() ? "true" : "false")
          << ", \"message\": " << Json_String(Controllo_Message(rules, run.Texts)) << "}\n";
  return kCli_Ok;
}

int Cmd_Check(Cli_Run& run, const std::vector<std::string>& args) {
  int status = kCli_Ok;
  for (const std::string& folder : args) {
    if (!Configuration_Folder(run, folder)) {
      status = Cli_Worst(status, kCli_File);
      continue;
    }
    // Only a saved file is checked: without one, build would write the image
    // of the record defaults (addresses 0.0.0.0), which no rule looks at.
    if (!Path_Exists(Join_Path(folder, kParGen_File_Name))) {
      Error_Line(run, folder, run.T(kT_No_ParGen));
      status = Cli_Worst(status, kCli_File);
      continue;
    }
    std::optional<ParGen_Values> values = Read_Window_Values(run, folder);
    if (!values) {
      status = Cli_Worst(status, kCli_File);
      continue;
    }
    const Controllo_Result rules = Controllo_Dati(*values);
    if (rules.Ok()) {
      run.Out << folder << ": " << run.Texts[kT_Rules_Hold] << "\n";
    } else {
      run.Out << folder << ": " << Controllo_Message(rules, run.Texts) << "\n";
      status = Cli_Worst(status, kCli_Failed);
    }
  }
  return status;
}

int Cmd_Diff(Cli_Run& run, const std::vector<std::string>& args) {
  int refused_a = kCli_Ok, refused_b = kCli_Ok;
  std::optional<Device_Image> a = Diff_Operand(run, args[0], refused_a);
  std::optional<Device_Image> b = Diff_Operand(run, args[1], refused_b);
  if (!a || !b) return Cli_Worst(refused_a, refused_b);
  const std::vector<Cli_Field> fa = Image_Fields(Decode_Image(*a), run);
  const std::vector<Cli_Field> fb = Image_Fields(Decode_Image(*b), run);
  int differences = 0;
  for (size_t i = 0; i < fa.size(); ++i) {
    if (fa[i].Value == fb[i].Value) continue;
    run.Out << fa[i].Group << " " << fa[i].Label << ": " << fa[i].Shown << " -> " << fb[i].Shown << "\n";
    ++differences;
  }
  // Bytes of the fields this product never sets: equal in every image it
  // builds, so a difference there points at an image from elsewhere.
  std::string offsets;
  int other = 0;
  for (int i = 0; i < kImage_Size; ++i) {
    if (Named_Offset(i) || (*a)[i] == (*b)[i]) continue;
    if (other++ < 16) offsets += (offsets.empty() ? "" : ", ") + std::to_string(i);
  }
  if (other > 16) offsets += ", ... (" + std::to_string(other) + ")";
  if (other > 0) {
    run.Out << run.T(kT_Other_Bytes) << ": " << offsets << "\n";
    ++differences;
  }
  const uint32_t sa = Stored_Image_Checksum(*a), sb = Stored_Image_Checksum(*b);
  if (sa != sb) {
    run.Out << run.T(kT_Checksum) << ": " << sa << " -> " << sb << "\n";
    ++differences;
  }
  if (differences == 0) {
    run.Out << run.Texts[kT_No_Differences] << "\n";
    return kCli_Ok;
  }
  return kCli_Failed;
}

int Cmd_Build(Cli_Run& run, const std::vector<std::string>& args) {
  int status = kCli_Ok;
  for (const std::string& folder : args) {
    if (!Configuration_Folder(run, folder)) {
      status = Cli_Worst(status, kCli_File);
      continue;
    }
    const std::string pargen = Join_Path(folder, kParGen_File_Name);
    Checked_Image checked;
    try {
      checked = Build_Checked_Image(pargen);
    } catch (const Xml_File_Error& e) {
      Error_Line(run, folder, e.what());
      run.Err << run.Texts[kT_Nothing_Written] << "\n";
      status = Cli_Worst(status, kCli_File);
      continue;
    }
    // Nothing that Set Communication would refuse, and nothing never saved,
    // becomes an image; the old bank.bin stays as it was.
    if (!checked.Built()) {
      Error_Line(run, folder, Refusal_Text(checked, run.Texts));
      run.Err << run.Texts[kT_Nothing_Written] << "\n";
      status = Cli_Worst(status, checked.Refused == Image_Refusal::No_ParGen ? kCli_File : kCli_Failed);
      continue;
    }
    const Write_Result written = Save_Image_File(folder, checked.Image);
    if (!written) {
      run.Err << written.Error << "\n";
      status = Cli_Worst(status, kCli_File);
      continue;
    }
    run.Out << run.Texts[kT_Image_Written] << Image_File_Path(folder) << " (" << run.T(kT_Checksum) << " "
            << Image_Checksum_Of(checked.Image) << ")\n";
  }
  return status;
}

int Cmd_Show(Cli_Run& run, const std::vector<std::string>& args) {
  int status = kCli_Ok;
  const bool json = run.Options.Json;
  if (json) run.Out << "[";
  for (size_t n = 0; n < args.size(); ++n) {
    const std::string& path = args[n];
    if (json) run.Out << (n ? ",\n " : "") << "{\"file\": " << Json_String(path);
    else if (n) run.Out << "\n";
    uint64_t size = 0;
    std::string error;
    std::optional<Device_Image> image = Read_Image_File(path, size, error);
    if (!image || size != kImage_Size) {
      const std::string message = image ? run.Texts[kT_Wrong_Size] + std::to_string(size) : run.Texts[kT_Cannot_Read] + error;
      if (json) run.Out << (image ? ", \"size\": " + std::to_string(size) : "") << ", \"error\": " << Json_String(message) << "}";
      else Error_Line(run, path, message);
      status = Cli_Worst(status, image ? kCli_Failed : kCli_File);
      continue;
    }
    const std::vector<Cli_Field> fields = Image_Fields(Decode_Image(*image), run);
    const uint32_t stored = Stored_Image_Checksum(*image);
    const uint32_t computed = Image_Checksum_Of(*image);
    const bool consistent = stored == computed;
    if (!consistent) status = Cli_Worst(status, kCli_Failed);
    if (json) {
      run.Out << ", \"size\": " << size << ", " << Json_Groups(fields) << ", \"checksum\": {\"stored\": " << stored
              << ", \"computed\": " << computed << "}, \"consistent\": " << (consistent ? "true" : "false") << "}";
      continue;
    }
    run.Out << run.Texts[kT_Device_Image] << path << "\n";
    std::vector<Cli_Field> all = fields;
    const std::string checksum = run.T(kT_Checksum);
    all.push_back({checksum, run.T(kT_Stored), "", "", std::to_string(stored) + " (" + Hex32(stored) + ")"});
    all.push_back({checksum, run.T(kT_Computed), "", "", std::to_string(computed) + " (" + Hex32(computed) + ")"});
    Print_Fields(run, all);
    run.Out << run.Texts[consistent ? kT_Consistent : kT_Mismatch] << "\n";
  }
  if (json) run.Out << "]\n";
  return status;
}

int Cmd_Verify(Cli_Run& run, const std::vector<std::string>& args) {
  int status = kCli_Ok;
  for (const std::string& path : args) {
    uint64_t size = 0;
    std::string error;
    std::optional<Device_Image> image = Read_Image_File(path, size, error);
    if (!image) {
      Error_Line(run, path, run.Texts[kT_Cannot_Read] + error);
      status = Cli_Worst(status, kCli_File);
      continue;
    }
    if (size != kImage_Size) {
      run.Out << path << ": " << run.Texts[kT_Wrong_Size] << size << "\n";
      status = Cli_Worst(status, kCli_Failed);
      continue;
    }
    const uint32_t stored = Stored_Image_Checksum(*image);
    const uint32_t computed = Image_Checksum_Of(*image);
    if (stored != computed) {
      run.Out << path << ": " << run.T(kT_Mismatch) << " (" << run.T(kT_Stored) << " " << stored << ", "
              << run.T(kT_Computed) << " " << computed << ")\n";
      status = Cli_Worst(status, kCli_Failed);
      continue;
    }
    run.Out << path << ": " << run.T(kT_Consistent) << " (" << run.T(kT_Checksum) << " " << computed << ")\n";
  }
  return status;
}

}  // namespace tessora
