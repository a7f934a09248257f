/*
 * Carries out the command line's new, set, get, check, diff, build, show and verify, each as a
 * Cmd_ function that takes its operands and returns an exit status. Folder values come in through
 * Read_Window_Values and are judged by Controllo_Dati; image bytes come in through Read_Image_File
 * and Decode_Image. Both kinds end as Cli_Field lists, which are printed or turned into JSON. The
 * shared Cli_Run carries the output streams, the text table and the options. Commands that take a
 * list of operands go on after a failed one, and Cli_Worst merges the statuses.
 */
#include "cli/Cli_Commands.h"
#include "cli/Closest_Names.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/Projects.h"
#include "base/Added_Texts.h"
#include "base/Product.h"
#include "base/Workspace_State.h"
#include "base/Read_File.h"
#include "base/Configuration_Lock.h"
#include "base/Text_Fold.h"
#include "base/Xml_File.h"
#include "image/Checked_Image.h"

namespace tessora {

namespace {

// Texts of the command line in the table (positions 2430-2449).
enum : int {
  // These numbers index run.Texts directly, so they have to move together with the table. Texts
  // such as kT_Created, kT_Cannot_Read and kT_Wrong_Size are joined to the value after them
  // without a separator, so any colon or space between the two comes from the table entry.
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
  // kT_EtherNetIP and kT_Modbus become the Group of a Cli_Field, the others its Label.
  kT_EtherNetIP = 404, kT_EIP_IP = 405, kT_EIP_SM = 406, kT_EIP_GAT = 407, kT_EIP_Port = 408,
  kT_EIP_In = 409, kT_EIP_Out = 410,
  kT_Modbus = 499, kT_MB_IP = 500, kT_MB_SM = 501, kT_MB_GAT = 502, kT_MB_Port = 503,
};

// Any failure of stat counts as absent, so a path inside a folder that may not be searched gives
// false just like a missing one. The file type is not looked at: a folder of that name gives true.
bool Path_Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// `"eip": {"ip": "...", ...}, "mb": {...}` into `j`, from fields whose keys are "group.name".
void Add_Groups(Json& j, const std::vector<Cli_Field>& fields) {
  // The key is cut at its first dot, so "eip.mask" lands in j["eip"]["mask"], beside the other
  // members of the same group.
  for (const Cli_Field& f : fields) {
    const size_t dot = f.Key.find('.');
    Json& value = j[f.Key.substr(0, dot)][f.Key.substr(dot + 1)];
    // A field marked Number has to hold plain decimal text, because std::stoll throws on a text
    // such as "$1F4". Image_Fields sets the mark on results of std::to_string; Window_Fields
    // leaves it off, so text from the file stays a string.
    value = f.Number ? Json(std::stoll(f.Value)) : Json(f.Value);
  }
}

// Pads to eight digits: 500 gives "0x000001F4". That is ten characters and the terminator, so the
// buffer holds any uint32_t.
std::string Hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// Number of characters of a UTF-8 text, for aligning labels.
size_t Characters(const std::string& text) {
  // Continuation bytes in UTF-8 have the form 10xxxxxx. Leaving them out counts one per code
  // point: "à" is two bytes but counts 1, where size() would say 2 and the padding after it would
  // be one space short.
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Joins the parts as they are, so an empty second part gives "10..0.5".
std::string Join_Dotted(const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
  return a + "." + b + "." + c + "." + d;
}

// Prints fields grouped under their group's name, labels aligned.
void Print_Fields(const Cli_Run& run, const std::vector<Cli_Field>& fields) {
  // The widest label is found first, then each line is padded to it. With a widest label of 10
  // characters, a label of 4 gets 10 - 4 + 1 = 7 spaces after its colon and the widest gets 1.
  size_t width = 0;
  for (const Cli_Field& f : fields) width = std::max(width, Characters(f.Label));
  std::string group;
  for (const Cli_Field& f : fields) {
    // The heading is printed when the group changes, and the assignment inside the output
    // remembers it. Fields of one group therefore have to stand together in the list, or their
    // heading would appear twice.
    if (f.Group != group) run.Out << (group = f.Group) << "\n";
    run.Out << "  " << f.Label << ":" << std::string(width - Characters(f.Label) + 1, ' ') << f.Shown << "\n";
  }
}

// A value from a file as it may go to a terminal: control characters (which a
// hand-edited ParGen.xml may hold, escape sequences included) become "?".
std::string Printable(std::string text) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative there, count as
  // below 0x20, and turn every accented letter into "?".
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

// Value keeps the raw text, which JSON and diff use, while Shown gets the copy made for the
// terminal. `number` changes only how Value is written to JSON.
Cli_Field Field(const Cli_Run& run, int group, int label, const char* key, const std::string& value,
                bool number = false) {
  return Cli_Field{run.T(group), run.T(label), key, value, Printable(value), number};
}

// An unused gateway gets the Value "none" whatever its numbers are, the same word that
// Apply_Assignment accepts for it. Only Shown is taken from the text table, so JSON and
// comparisons do not depend on the language.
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
    // The first three parts must end at a dot and the last must not. "10.0.0" fails at i = 2,
    // where no dot is left, and "1.2.3.4.5" fails at i = 3, where one still is. The content of a
    // part is not looked at: "1..3.4" passes with an empty second part.
    if ((i < 3) != (dot != std::string::npos)) return false;
    parts[i] = text.substr(start, i < 3 ? dot - start : std::string::npos);
    // After the last part `dot` is npos and this wraps to 0, which does not matter because `start`
    // is not read again.
    start = dot + 1;
  }
  return true;
}

using Text_Member = std::string ParGen_Values::*;

// Ties a short name to the record through pointers to members, so that one loop in
// Apply_Assignment serves addresses, gateways and single values. Warnings_Json uses the same table
// the other way round, from a member back to its name.
struct Short_Target {
  const char* Name;
  std::array<Text_Member, 4> Members;  // four for an address, the first alone otherwise
  // 4 for a dotted address, mask or gateway, 1 for a single value. With 1, the remaining Members
  // are null member pointers and must not be applied to a record.
  int Count;
  bool ParGen_Values::*Switch;        // gateways: the switch that "none" turns off
};

// Names here have to agree with the part before "=" in kCli_Short_Names. A name present only here
// would be accepted by Apply_Assignment but not offered by Cli_Field_Names.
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

// An operand of diff: a folder stands for the image build would write from
// it, anything else is read as an image file. nullopt with `error` and the
// status in `refused` when there is no image to compare: the status build
// gives for a folder it refuses, 1 for a file of the wrong size (as show and
// verify), 3 for a file that cannot be read.
std::optional<Device_Image> Diff_Operand(const Cli_Run& run, const std::string& path, int& refused,
                                         std::string& error) {
  if (Folder_Exists(path)) {
    Checked_Image checked;
    try {
      checked = Build_Checked_Image(Join_Path(path, kParGen_File_Name));
    } catch (const Xml_File_Error& e) {
      error = Read_Error_Text(run, e);
      refused = kCli_File;
      return std::nullopt;
    }
    if (!checked.Built()) {
      error = Refusal_Text(checked, run.Texts);
      // A folder without ParGen.xml counts as a file problem, any other refusal as a failed check.
      // Cmd_Build makes the same choice, and the two have to stay alike for diff to return build's
      // status.
      refused = checked.Refused == Image_Refusal::No_ParGen ? kCli_File : kCli_Failed;
      return std::nullopt;
    }
    return checked.Image;
  }
  uint64_t size = 0;
  std::string reason;
  std::optional<Device_Image> image = Read_Image_File(path, size, reason);
  if (!image) {
    error = run.Texts[kT_Cannot_Read] + reason;
    refused = kCli_File;
  } else if (size != kImage_Size) {
    error = run.Texts[kT_Wrong_Size] + std::to_string(size);
    refused = kCli_Failed;
    // Dropping the image lets the caller test the optional alone. Otherwise a short file, which
    // Read_Image_File fills up with zeros, would be compared as if it were a whole image.
    image.reset();
  }
  return image;
}

// True for the image bytes that Image_Fields names (and the checksum).
bool Named_Offset(int offset) {
  // The ranges are half open and have to follow the fields of Image_Fields. Offset 51 belongs to a
  // named field while 52 and 53 do not, so Cmd_Diff lists a difference at 52 among the other
  // bytes. Everything from kChecksum_Offset on counts as named because the checksum is compared as
  // one value.
  return (offset >= 40 && offset < 52) || (offset >= 54 && offset < 58) || (offset >= 116 && offset < 124) ||
         (offset >= 304 && offset < 316) || offset >= kChecksum_Offset;
}

}  // namespace

// Cli_Field_Names takes the part before "=" for its suggestions; what an assignment really sets is
// decided by kShort_Targets. Each gateway has two entries, one per form of its value, under a
// single name.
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

// Returns nullopt when the value was stored, otherwise the text of the refusal, with `values`
// unchanged. Names are tried as text elements, then as the two gateway switches, then as short
// names. The outcome depends on name and value alone, not on what the record holds, which is what
// lets Cmd_Set try its assignments on a scratch record. Ranges are not judged here; Cmd_Set leaves
// that to Controllo_Dati.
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
  // The two switches are bool members and so cannot go through the text table above. Exactly "1"
  // or "0" is taken; "true" or "01" is refused.
  for (auto [element, member] : {std::pair{"EtherNetIP_EN_GAT", &ParGen_Values::CB_EN_GAT},
                                 std::pair{"Modbus_TCP_Slave_EN_GAT", &ParGen_Values::CB_En_GAT_Modbus_TCP_Slave}}) {
    if (name != element) continue;
    if (value != "1" && value != "0") return name + " takes 1 (gateway used) or 0 (no gateway)";
    values.*member = value == "1";
    return std::nullopt;
  }
  for (const Short_Target& t : kShort_Targets) {
    if (name != t.Name) continue;
    // Tested before the split, since "none" has no dots and Four_Parts would refuse it. An address
    // or mask has no Switch, so "eip.ip=none" goes on to that refusal.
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
  // Elements and short names are searched together, so a slip in either kind of name can be
  // answered with a suggestion. With nothing close enough, the message points to the help.
  const std::vector<std::string> closest = Closest_Names(name, Cli_Field_Names());
  if (!closest.empty()) return "unknown field \"" + name + "\"; did you mean " + Quoted_Names(closest) + "?";
  return "unknown field \"" + name + "\" (see 'tessora-cli --help')";
}

// On success `size` is the length of the whole file, while the image takes no more than fits: a
// shorter file leaves zeros at the end, a longer one is cut. The caller therefore has to compare
// `size` with kImage_Size before using the image. On nullopt `size` is not set and `error` holds
// the reason.
std::optional<Device_Image> Read_Image_File(const std::string& path, uint64_t& size, std::string& error) {
  // Checked reads of a regular file only: a folder, a FIFO or a device is
  // refused before the first read, so nothing blocks.
  std::string bytes;
  try {
    // A missing file comes back as a result and not as an exception, so its reason is made here
    // from ENOENT.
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

// The list has the same fields in the same order for any image, and Cmd_Diff relies on this when
// it pairs two lists by index; a field added only under a condition would break the pairing. There
// is no eip.port here, and mb.port_copy is found in this list but not in Window_Fields.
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

// The values are the texts of the record, not numbers read from them: an input size saved as
// "$1F4" stays "$1F4" here, while Image_Fields gives 500. Whether a gateway is used comes from its
// switch and not from its address.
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

// A file that could not be read or parsed, in the table's language: the
// text of the failure, the file, and for XML that is not well-formed its
// line and column (file:line:column, as compilers write them) and the
// reader's own description.
std::string Read_Error_Text(const Cli_Run& run, const Xml_File_Error& e) {
  // The types that carry a position or a reason are tried first, and only count when they name a
  // file; without a name the message would start with an empty place. Anything else falls back to
  // what().
  if (const auto* parse = dynamic_cast<const Xml_Parse_Error*>(&e); parse && !parse->File.empty())
    return run.Texts[kText_Not_Well_Formed] + Shown_Name(parse->File) + ":" + std::to_string(parse->Line) + ":" +
           std::to_string(parse->Column) + ": " + parse->Description;
  if (const auto* read = dynamic_cast<const Xml_Read_Error*>(&e); read && !read->File.empty())
    return run.Texts[kT_Cannot_Read] + Shown_Name(read->File) + ": " + read->Reason;
  return e.what();
}

// Goes to run.Err, so that run.Out holds only results or JSON. `message` is written as given; only
// `item` passes through Shown_Name.
void Error_Line(const Cli_Run& run, const std::string& item, const std::string& message) {
  run.Err << Shown_Name(item) << ": " << message << "\n";
}

// `error` is filled in whenever this returns false and left alone when it returns true.
bool Is_Configuration_Folder(const Cli_Run& run, const std::string& folder, std::string& error) {
  const int err = Folder_Error(folder);
  if (err == 0) return true;
  // Nothing there, or no folder: that is what the command is told. Any other
  // failure of stat (EACCES, EIO) says nothing about the folder: its reason.
  error = err == ENOENT || err == ENOTDIR ? run.T(kT_Not_Folder) : std::string(std::strerror(err));
  return false;
}

// The stricter test that set and build make before writing; get and check ask only for a folder.
// The folder is tested first, so a missing one is reported as that and not as something other than
// a configuration.
bool Is_Writable_Configuration(const Cli_Run& run, const std::string& folder, std::string& error) {
  if (!Is_Configuration_Folder(run, folder, error)) return false;
  if (Is_Configuration(folder)) return true;
  error = run.T(kText_Not_A_Configuration);
  return false;
}

// The flag lives in the run, so the notice appears once per run, for the first folder it concerns.
void Tell_Without_Locks(Cli_Run& run, const std::string& folder) {
  if (run.Told_Without_Locks) return;
  run.Told_Without_Locks = true;
  Error_Line(run, folder, run.T(kText_Saved_Without_Lock));
}

// Turns the reader's Xml_File_Error into nullopt and a finished message; other exceptions pass
// through. Cmd_Set calls it with the lock held, get and check without one.
std::optional<ParGen_Values> Read_Window_Values(const Cli_Run& run, const std::string& folder, std::string& error) {
  try {
    return Read_ParGen_File(Join_Path(folder, kParGen_File_Name));
  } catch (const Xml_File_Error& e) {
    error = Read_Error_Text(run, e);
    return std::nullopt;
  }
}

// An empty File means that Error is already the whole message. Otherwise Replaced chooses the
// text, because a failure after the file was replaced must not be reported as a file that was not
// written.
std::string Write_Error_Line(const Cli_Run& run, const Write_Result& written) {
  if (written.File.empty()) return written.Error;
  return run.T(written.Replaced ? kText_File_Not_Confirmed : kText_File_Not_Written) + " " +
         Shown_Name(written.File) + ": " + Shown_Name(written.Reason);
}

// `result` is a New_Project_Result passed as an int and cast back, so no other number may be
// given. Created yields an empty text.
std::string New_Refusal_Text(const Cli_Run& run, int result, const std::string& name, const std::string& reason) {
  switch (static_cast<New_Project_Result>(result)) {
    case New_Project_Result::Empty_Name: return run.Texts[107];
    case New_Project_Result::Already_Exists: return run.Texts[106];
    case New_Project_Result::Not_Created: return reason.empty() ? run.Texts[105] : run.Texts[105] + ": " + reason;
    // Gives two lines, the general refusal and then its cause. Bytes that are not UTF-8 get a text
    // of their own, separate from that of a readable name that is not portable.
    case New_Project_Result::Name_Not_Portable:
      return run.Texts[105] + "\n" + run.Texts[Is_Valid_Utf8(name) ? kText_Name_Not_Portable : kText_Name_Not_Utf8];
    case New_Project_Result::Created: break;
  }
  return {};
}

// Rule counts from 0 and is also the index into kParGen_Text_Fields, so the table has to keep the
// order of the rules. Rule 0 is reported as "rule": 1 with the element of the first entry. When
// all rules hold nothing is added, and the index is not used.
void Add_Rule_Json(Json& j, const Controllo_Result& rules) {
  if (rules.Ok()) return;
  j["rule"] = rules.Rule + 1;
  j["element"] = kParGen_Text_Fields[static_cast<size_t>(rules.Rule)].Element;
}

// "kind" is made without the text table and so stays the same in every language, while "message"
// follows the table.
Json Warnings_Json(const Cli_Run& run, const std::vector<Network_Warning>& warnings) {
  Json list = Json::array();
  for (const Network_Warning& w : warnings) {
    // The short name of the address, mask or gateway the warning is about.
    const char* field = "";
    // A group of four is recognised by its first member: a warning whose Field leads to E_IP1 gets
    // "eip.ip". Single values are passed over by the Count test, and without a match the name
    // stays empty.
    for (const Short_Target& t : kShort_Targets)
      if (t.Count == 4 && t.Members[0] == kParGen_Text_Fields[static_cast<size_t>(w.Field)].Field) field = t.Name;
    list.push_back({{"kind", Network_Warning_Key(w.Kind)},
                    {"field", field},
                    {"element", kParGen_Text_Fields[static_cast<size_t>(w.Field)].Element},
                    {"value", w.Value},
                    {"message", Network_Warning_Text(w, run.Texts)}});
  }
  return list;
}

// Warnings go to run.Err, apart from the results. `prefix` is written as given, so callers pass it
// through Shown_Name first.
void Tell_Warnings(const Cli_Run& run, const std::string& prefix, const std::vector<Network_Warning>& warnings) {
  for (const Network_Warning& w : warnings) run.Err << prefix << ": " << Network_Warning_Text(w, run.Texts) << "\n";
}

// Keys that Image_Fields and Window_Fields both produce. eip.port is left out because images give
// no such field, mb.port_copy because the window values have none.
const std::vector<std::string> kCli_Table_Fields = {"eip.ip", "eip.mask", "eip.gateway", "eip.in",     "eip.out",
                                                    "mb.ip",  "mb.mask",  "mb.gateway",  "mb.port"};

// The XML elements come first, then the short names, each name once.
std::vector<std::string> Cli_Field_Names() {
  std::vector<std::string> names(kParGen_Elements.begin(), kParGen_Elements.end());
  for (const Cli_Short_Name& s : kCli_Short_Names) {
    std::string name = s.Name;
    // "eip.gateway=A.B.C.D" and "eip.gateway=none" both shorten to "eip.gateway"; without the
    // search below, the name would be suggested twice.
    name = name.substr(0, name.find('='));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

// Raises the soft limit to the hard one for the whole process and returns how many files Cmd_Build
// may plan with.
size_t Raise_Open_File_Limit() {
  rlimit limit{};
  // The limit cannot be read, so a modest 1024 is assumed.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur != limit.rlim_max) {
    // The result of setrlimit is not needed: the getrlimit after it reads the limit really in
    // force, raised or not.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  // Caps the answer at 1048576, which also keeps RLIM_INFINITY out of the caller's arithmetic.
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (1u << 20)) return 1u << 20;
  return static_cast<size_t>(limit.rlim_cur);
}

// Needs one operand in args. JSON repeats the folder as it was typed, while the text output shows
// it without trailing slashes.
int Cmd_New(Cli_Run& run, const std::vector<std::string>& args) {
  // FOLDER is PARENT/NAME: NAME is created in the existing PARENT, one level,
  // exactly as New Configuration creates a name under PROJECTS.
  std::string path = args[0];
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  Workspace_State ws;
  // "line1" has the parent ".", "a/line1" has "a", and "/line1" has "/", which needs its own case
  // because the text before the slash is empty.
  ws.Projects_Path = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string reason;
  const New_Project_Result result = Create_Project_Folder(ws, name, &reason);
  const bool created = result == New_Project_Result::Created;
  const int status = created ? kCli_Ok : kCli_File;
  const std::string error = created ? "" : New_Refusal_Text(run, static_cast<int>(result), name, reason);
  if (run.Json()) {
    Json j = {{"folder", args[0]}, {"created", created}};
    if (!created) j["error"] = error;
    j["exit_status"] = status;
    run.Out << Json_Line(j) << "\n";
  } else if (created) {
    run.Out << run.Texts[kT_Created] << Shown_Name(path) << "\n";
  } else {
    Error_Line(run, args[0], error);
  }
  return status;
}

// Runs in a fixed order: try the assignments, test the folder, lock, read, apply, check the rules,
// write. Assignments are applied from left to right, so "eip.in=10 eip.in=20" saves 20.
int Cmd_Set(Cli_Run& run, const std::vector<std::string>& args) {
  const std::string& folder = args[0];
  // Every NAME=VALUE is checked before anything is read, so that a mistyped
  // name costs nothing.
  std::vector<std::pair<std::string, std::string>> assignments;
  // A throwaway record: only the refusals of Apply_Assignment matter here, not the values stored.
  ParGen_Values scratch = ParGen_Defaults();
  for (size_t i = 1; i < args.size(); ++i) {
    // The first "=" divides name and value, so a value may be empty or contain "=" itself, while
    // an argument that starts with "=" has no name and is refused.
    const size_t eq = args[i].find('=');
    if (eq == std::string::npos || eq == 0) return run.Usage("expected NAME=VALUE, not \"" + Shown_Name(args[i]) + "\"");
    assignments.emplace_back(args[i].substr(0, eq), args[i].substr(eq + 1));
    if (auto error = Apply_Assignment(scratch, assignments.back().first, assignments.back().second))
      return run.Usage(Shown_Name(*error));
  }
  const std::string file = Join_Path(folder, kParGen_File_Name);
  Json j = {{"folder", folder}, {"file", file}, {"saved", false}};
  // The error is said after the folder's name, unless it names the file itself.
  auto finish = [&](int status, const std::string& error, bool nothing_written, bool after_folder = true) {
    // Every way out after the usage checks passes through here, so JSON mode prints exactly one
    // object, with whatever rule or warnings were added to `j` on the way.
    if (run.Json()) {
      if (status == kCli_Ok) j["saved"] = true;
      if (!error.empty()) j["error"] = error;
      j["exit_status"] = status;
      run.Out << Json_Line(j) << "\n";
    } else if (status == kCli_Ok) {
      run.Out << run.Texts[kT_Saved] << Shown_Name(file) << "\n";
    } else {
      if (after_folder) Error_Line(run, folder, error);
      else run.Err << error << "\n";
      if (nothing_written) run.Err << run.Texts[kT_Nothing_Written] << "\n";
    }
    return status;
  };
  std::string error;
  // Tested before locking, so that no lock is tried in a folder that is not a configuration.
  if (!Is_Writable_Configuration(run, folder, error)) return finish(kCli_File, error, false);
  // From the read to the write no other writer (another set, import, the
  // window's OK) reads or replaces the file: both changes land.
  Configuration_Lock lock;
  std::string reason;
  // `lock` stays in scope until the function returns, which is after the write.
  if (!lock.Lock(folder, reason)) return finish(kCli_File, run.T(kText_Not_Locked) + " " + reason, true);
  std::optional<ParGen_Values> values = Read_Window_Values(run, folder, error);
  if (!values) return finish(kCli_File, error, true);
  // The results can be dropped: the same pairs were accepted on the scratch record, and acceptance
  // does not depend on the record. Fields that are not named keep what the file held.
  for (const auto& [name, value] : assignments) Apply_Assignment(*values, name, value);
  // The window's OK: the 28 rules in order, the first broken one's message, nothing written.
  const Controllo_Result rules = Controllo_Dati(*values);
  if (!rules.Ok()) {
    Add_Rule_Json(j, rules);
    return finish(kCli_Failed, Controllo_Message(rules, run.Texts), false, false);
  }
  // What the rules let through but a network cannot use: said, and saved anyway.
  const std::vector<Network_Warning> warnings = Network_Warnings(*values);
  // Added before the write, so JSON carries the warnings even when the write fails; text mode
  // prints them only once the file is saved.
  j["warnings"] = Warnings_Json(run, warnings);
  const Write_Result written = Write_ParGen_File(file, *values);
  if (!written) return finish(kCli_File, Write_Error_Line(run, written), false, false);
  // Asked after the write, since the notice speaks of a file that was saved.
  if (lock.Without_Locks()) Tell_Without_Locks(run, folder);
  if (!run.Json()) Tell_Warnings(run, Shown_Name(folder), warnings);
  return finish(kCli_Ok, "", false);
}

// Text mode prints the window fields alone; JSON adds the elements, the rules, the warnings and
// the image values. A broken rule is reported but the status stays kCli_Ok; check is the command
// whose status tells whether the rules hold.
int Cmd_Get(Cli_Run& run, const std::vector<std::string>& args) {
  const std::string& folder = args[0];
  std::string error;
  std::optional<ParGen_Values> values;
  // Either failure leaves `values` empty with its reason in `error`, so one branch below answers
  // for both.
  if (Is_Configuration_Folder(run, folder, error)) values = Read_Window_Values(run, folder, error);
  if (!values) {
    if (run.Json()) run.Out << Json_Line({{"folder", folder}, {"error", error}, {"exit_status", kCli_File}}) << "\n";
    else Error_Line(run, folder, error);
    return kCli_File;
  }
  const std::vector<Cli_Field> fields = Window_Fields(*values, run);
  if (!run.Json()) {
    Print_Fields(run, fields);
    return kCli_Ok;
  }
  const std::string pargen = Join_Path(folder, kParGen_File_Name);
  const Controllo_Result rules = Controllo_Dati(*values);
  Json elements = Json::object();
  // Moves on only for elements that are not gateway switches. kParGen_Text_Fields therefore has to
  // list the other elements in the order of kParGen_Elements, or values would appear under the
  // wrong names.
  size_t text_index = 0;
  for (const char* element : kParGen_Elements) {
    const std::string name = element;
    if (name == "EtherNetIP_EN_GAT") elements[name] = values->CB_EN_GAT ? "1" : "0";
    else if (name == "Modbus_TCP_Slave_EN_GAT") elements[name] = values->CB_En_GAT_Modbus_TCP_Slave ? "1" : "0";
    else elements[name] = (*values).*kParGen_Text_Fields[text_index++].Field;
  }
  Json j = {{"folder", folder}, {"pargen", Path_Exists(pargen)}, {"elements", elements}};
  Add_Groups(j, fields);
  j["valid"] = rules.Ok();
  j["message"] = Controllo_Message(rules, run.Texts);
  Add_Rule_Json(j, rules);
  j["warnings"] = Warnings_Json(run, Network_Warnings(*values));
  // The values as build would put them into the image: numbers read as the
  // image build reads them ("$1F4" is 500), addresses in plain dotted form
  // ("010.000.000.005" is 10.0.0.5). None when build would refuse the folder.
  Json image = nullptr;
  // Builds from the file again and not from `values`, so the numbers come by the same route as in
  // Cmd_Build.
  try {
    const Checked_Image checked = Build_Checked_Image(pargen);
    if (checked.Built()) {
      image = Json::object();
      Add_Groups(image, Image_Fields(checked.Parameters, run));
      image["checksum"] = Image_Checksum_Of(checked.Image);
    }
  } catch (const Xml_File_Error&) {
    // Read a moment ago; changed since. No image to tell of.
  }
  j["image"] = image;
  j["exit_status"] = kCli_Ok;
  run.Out << Json_Line(j) << "\n";
  return kCli_Ok;
}

// Folders are handled one by one and a failed one does not stop the rest. JSON gets one object per
// folder, in the order given, and the exit status is the worst of them.
int Cmd_Check(Cli_Run& run, const std::vector<std::string>& args) {
  int status = kCli_Ok;
  Json list = Json::array();
  for (const std::string& folder : args) {
    Json item = {{"folder", folder}};
    auto failed = [&](int s, const std::string& error) {
      // Enters the folder in the list itself, so the caller has to go on to the next folder
      // afterwards, or this one would be reported twice.
      status = Cli_Worst(status, s);
      if (run.Json()) {
        item["status"] = s;
        item["error"] = error;
        list.push_back(item);
      } else {
        Error_Line(run, folder, error);
      }
    };
    std::string error;
    if (!Is_Configuration_Folder(run, folder, error)) {
      failed(kCli_File, error);
      continue;
    }
    // Only a saved file is checked: without one, build would write the image
    // of the record defaults (addresses 0.0.0.0), which no rule looks at.
    if (!Path_Exists(Join_Path(folder, kParGen_File_Name))) {
      failed(kCli_File, run.T(kT_No_ParGen));
      continue;
    }
    std::optional<ParGen_Values> values = Read_Window_Values(run, folder, error);
    if (!values) {
      failed(kCli_File, error);
      continue;
    }
    const Controllo_Result rules = Controllo_Dati(*values);
    const std::vector<Network_Warning> warnings = Network_Warnings(*values);
    // --strict: a warning fails the check as a broken rule does.
    const int s = rules.Ok() && (warnings.empty() || !run.Options.Strict) ? kCli_Ok : kCli_Failed;
    status = Cli_Worst(status, s);
    const std::string message = rules.Ok() ? run.Texts[kT_Rules_Hold] : Controllo_Message(rules, run.Texts);
    if (run.Json()) {
      item["status"] = s;
      // "valid" speaks of the rules alone: under --strict a folder with only warnings has "valid":
      // true and still the status kCli_Failed.
      item["valid"] = rules.Ok();
      item["message"] = rules.Ok() ? "" : message;
      Add_Rule_Json(item, rules);
      item["warnings"] = Warnings_Json(run, warnings);
      list.push_back(item);
    } else {
      run.Out << Shown_Name(folder) << ": " << message << "\n";
      Tell_Warnings(run, Shown_Name(folder), warnings);
    }
  }
  if (run.Json()) run.Out << Json_Line(list) << "\n";
  return status;
}

// Needs two operands in args. Decoded fields are compared first, then the bytes outside them, then
// the stored checksums; a difference in any of the three gives kCli_Failed.
int Cmd_Diff(Cli_Run& run, const std::vector<std::string>& args) {
  int refused_a = kCli_Ok, refused_b = kCli_Ok;
  std::string error_a, error_b;
  // Both operands are read before either is judged, so two bad ones are reported in a single run.
  std::optional<Device_Image> a = Diff_Operand(run, args[0], refused_a, error_a);
  std::optional<Device_Image> b = Diff_Operand(run, args[1], refused_b, error_b);
  Json j = {{"a", args[0]}, {"b", args[1]}};
  if (!a || !b) {
    // An operand that was accepted still has kCli_Ok here and does not affect the result.
    const int status = Cli_Worst(refused_a, refused_b);
    if (run.Json()) {
      Json errors = Json::array();
      if (!a) errors.push_back({{"path", args[0]}, {"status", refused_a}, {"error", error_a}});
      if (!b) errors.push_back({{"path", args[1]}, {"status", refused_b}, {"error", error_b}});
      j["errors"] = errors;
      j["exit_status"] = status;
      run.Out << Json_Line(j) << "\n";
    } else {
      if (!a) Error_Line(run, args[0], error_a);
      if (!b) Error_Line(run, args[1], error_b);
    }
    return status;
  }
  const std::vector<Cli_Field> fa = Image_Fields(Decode_Image(*a), run);
  const std::vector<Cli_Field> fb = Image_Fields(Decode_Image(*b), run);
  Json differences = Json::array();
  auto value = [](const Cli_Field& f) { return f.Number ? Json(std::stoll(f.Value)) : Json(f.Value); };
  for (size_t i = 0; i < fa.size(); ++i) {
    // Compares Value and not Shown, so neither the language nor replaced characters play a part.
    if (fa[i].Value == fb[i].Value) continue;
    differences.push_back({{"field", fa[i].Key}, {"label", fa[i].Group + " " + fa[i].Label}, {"a", value(fa[i])},
                           {"b", value(fb[i])}});
    if (!run.Json()) run.Out << fa[i].Group << " " << fa[i].Label << ": " << fa[i].Shown << " -> " << fb[i].Shown << "\n";
  }
  // Bytes of the fields this product never sets: equal in every image it
  // builds, so a difference there points at an image from elsewhere.
  std::string offsets;
  Json other_offsets = Json::array();
  int other = 0;
  // Named bytes are skipped because the field loop or the checksum comparison already answers for
  // them. JSON receives all the other offsets, the text line only the first 16.
  for (int i = 0; i < kImage_Size; ++i) {
    if (Named_Offset(i) || (*a)[i] == (*b)[i]) continue;
    other_offsets.push_back(i);
    if (other++ < 16) offsets += (offsets.empty() ? "" : ", ") + std::to_string(i);
  }
  // With 20 differing bytes the line shows sixteen offsets and then ", ... (20)", the total and
  // not the number left out.
  if (other > 16) offsets += ", ... (" + std::to_string(other) + ")";
  if (other > 0 && !run.Json()) run.Out << run.T(kT_Other_Bytes) << ": " << offsets << "\n";
  // These are the checksums stored in the images, not computed ones, so two images that agree in
  // all other bytes can still differ here.
  const uint32_t sa = Stored_Image_Checksum(*a), sb = Stored_Image_Checksum(*b);
  if (sa != sb) {
    differences.push_back({{"field", "checksum"}, {"label", run.T(kT_Checksum)}, {"a", sa}, {"b", sb}});
    if (!run.Json()) run.Out << run.T(kT_Checksum) << ": " << sa << " -> " << sb << "\n";
  }
  const int status = differences.empty() && other == 0 ? kCli_Ok : kCli_Failed;
  if (run.Json()) {
    j["same"] = status == kCli_Ok;
    j["differences"] = differences;
    j["other_offsets"] = other_offsets;
    j["exit_status"] = status;
    run.Out << Json_Line(j) << "\n";
  } else if (status == kCli_Ok) {
    run.Out << run.Texts[kT_No_Differences] << "\n";
  }
  return status;
}

// Each batch goes through three stages: refused folders become finished items and the others are
// added to the batch, the batch is put in place, and the results are told in the order of the
// operands. A refused folder does not keep the others from being written.
int Cmd_Build(Cli_Run& run, const std::vector<std::string>& args) {
  struct Item {
    std::string Folder;
    int Status = kCli_Ok;
    std::string Error;
    bool Nothing_Written = false;  // say so after the error
    // The largest size_t marks an item that did not enter the batch, so there is no batch result
    // to ask for.
    size_t Entry = static_cast<size_t>(-1);
    uint32_t Checksum = 0;
  };
  // Every image of a batch is written, then all are flushed, then put in
  // place; each batch holds two open files per image (it and its folder).
  const size_t open_files = Raise_Open_File_Limit();
  // Leaves 64 descriptors for everything else. A limit of 1024 gives (1024 - 64) / 2 = 480, so
  // 1000 folders go in batches of 480, 480 and 40. The fixed 32 for small limits also keeps the
  // unsigned subtraction from wrapping below 64.
  const size_t per_batch = open_files > 128 ? (open_files - 64) / 2 : 32;
  int status = kCli_Ok;
  Json list = Json::array();
  for (size_t first = 0; first < args.size(); first += per_batch) {
    const size_t last = std::min(args.size(), first + per_batch);
    std::vector<Item> items;
    Atomic_Batch batch;
    for (size_t k = first; k < last; ++k) {
      Item item;
      item.Folder = args[k];
      const std::string& folder = item.Folder;
      std::string error;
      if (!Is_Writable_Configuration(run, folder, error)) {
        item.Status = kCli_File;
        item.Error = error;
        items.push_back(item);
        continue;
      }
      Checked_Image checked;
      try {
        checked = Build_Checked_Image(Join_Path(folder, kParGen_File_Name));
      } catch (const Xml_File_Error& e) {
        item.Status = kCli_File;
        item.Error = Read_Error_Text(run, e);
        item.Nothing_Written = true;
        items.push_back(item);
        continue;
      }
      // Nothing that Set Communication would refuse, and nothing never saved,
      // becomes an image; the old bank.bin stays as it was.
      if (!checked.Built()) {
        item.Status = checked.Refused == Image_Refusal::No_ParGen ? kCli_File : kCli_Failed;
        item.Error = Refusal_Text(checked, run.Texts);
        item.Nothing_Written = true;
        items.push_back(item);
        continue;
      }
      item.Checksum = Image_Checksum_Of(checked.Image);
      // Entry is the number under which the batch is asked for the outcome later. Until then the
      // item's kCli_Ok is provisional, and the checksum is kept in the item because the image is
      // not.
      item.Entry = Add_Image_File(batch, folder, checked.Image);
      items.push_back(item);
    }
    // Has to come after the last Add_Image_File of this batch and before the first result is asked
    // for.
    batch.Replace();
    for (Item& item : items) {
      // Entry is tested first so that the batch is not asked about an item it does not hold. A
      // failed write replaces the provisional status.
      if (item.Entry != static_cast<size_t>(-1) && !batch.Result(item.Entry)) {
        item.Status = kCli_File;
        item.Error = Write_Error_Line(run, batch.Result(item.Entry));
      }
      status = Cli_Worst(status, item.Status);
      const std::string file = Image_File_Path(item.Folder);
      if (run.Json()) {
        Json j = {{"folder", item.Folder}, {"file", file}, {"status", item.Status}, {"written", item.Status == kCli_Ok}};
        if (item.Status == kCli_Ok) j["checksum"] = item.Checksum;
        else j["error"] = item.Error;
        list.push_back(j);
      } else if (item.Status == kCli_Ok) {
        run.Out << run.Texts[kT_Image_Written] << Shown_Name(file) << " (" << run.T(kT_Checksum) << " " << item.Checksum
                << ")\n";
      } else {
        // The message of a failed write is printed as it is, while a folder refused before the
        // batch gets its name in front.
        if (item.Entry != static_cast<size_t>(-1)) run.Err << item.Error << "\n";
        else Error_Line(run, item.Folder, item.Error);
        if (item.Nothing_Written) run.Err << run.Texts[kT_Nothing_Written] << "\n";
      }
    }
  }
  if (run.Json()) run.Out << Json_Line(list) << "\n";
  return status;
}

// Each file is read, decoded and checked on its own, and one that cannot be shown does not stop
// the rest.
int Cmd_Show(Cli_Run& run, const std::vector<std::string>& args) {
  int status = kCli_Ok;
  const bool json = run.Json();
  Json list = Json::array();
  for (size_t n = 0; n < args.size(); ++n) {
    const std::string& path = args[n];
    Json j = {{"file", path}};
    // A blank line separates the files, before one that fails as well, but not before the first.
    // JSON has no use for it.
    if (!json && n) run.Out << "\n";
    uint64_t size = 0;
    std::string error;
    std::optional<Device_Image> image = Read_Image_File(path, size, error);
    if (!image || size != kImage_Size) {
      // A file of the wrong size is told as verify and diff tell it: on
      // standard error, status 1 (not a consistent image).
      const std::string message = image ? run.Texts[kT_Wrong_Size] + std::to_string(size) : run.Texts[kT_Cannot_Read] + error;
      // An image with the wrong size was read but is not valid, hence kCli_Failed; no image at all
      // means the file could not be read, hence kCli_File.
      const int s = image ? kCli_Failed : kCli_File;
      status = Cli_Worst(status, s);
      if (json) {
        if (image) j["size"] = size;
        j["error"] = message;
        j["status"] = s;
        list.push_back(j);
      } else {
        Error_Line(run, path, message);
      }
      continue;
    }
    const std::vector<Cli_Field> fields = Image_Fields(Decode_Image(*image), run);
    const uint32_t stored = Stored_Image_Checksum(*image);
    const uint32_t computed = Image_Checksum_Of(*image);
    const bool consistent = stored == computed;
    // A wrong checksum affects the status and the closing line, but the fields are still shown.
    const int s = consistent ? kCli_Ok : kCli_Failed;
    status = Cli_Worst(status, s);
    if (json) {
      j["size"] = size;
      Add_Groups(j, fields);
      j["checksum"] = {{"stored", stored}, {"computed", computed}};
      j["consistent"] = consistent;
      j["status"] = s;
      list.push_back(j);
      continue;
    }
    run.Out << run.Texts[kT_Device_Image] << Shown_Name(path) << "\n";
    std::vector<Cli_Field> all = fields;
    const std::string checksum = run.T(kT_Checksum);
    // These two rows leave Key and Value empty because they go only to Print_Fields, which reads
    // Group, Label and Shown. Their common group puts them under one heading.
    all.push_back({checksum, run.T(kT_Stored), "", "", std::to_string(stored) + " (" + Hex32(stored) + ")"});
    all.push_back({checksum, run.T(kT_Computed), "", "", std::to_string(computed) + " (" + Hex32(computed) + ")"});
    Print_Fields(run, all);
    run.Out << run.Texts[consistent ? kT_Consistent : kT_Mismatch] << "\n";
  }
  if (json) run.Out << Json_Line(list) << "\n";
  return status;
}

// Makes the same judgement of size and checksum as Cmd_Show and returns the same statuses, but
// does not decode the fields.
int Cmd_Verify(Cli_Run& run, const std::vector<std::string>& args) {
  int status = kCli_Ok;
  Json list = Json::array();
  for (const std::string& path : args) {
    Json j = {{"file", path}};
    uint64_t size = 0;
    std::string error;
    std::optional<Device_Image> image = Read_Image_File(path, size, error);
    auto failed = [&](int s, const std::string& message) {
      // Works on the `j` of the current file, so keys set earlier are kept: a file of the wrong
      // size is listed with its "size", an unreadable one without.
      status = Cli_Worst(status, s);
      if (run.Json()) {
        j["status"] = s;
        j["error"] = message;
        list.push_back(j);
      } else {
        Error_Line(run, path, message);
      }
    };
    if (!image) {
      failed(kCli_File, run.Texts[kT_Cannot_Read] + error);
      continue;
    }
    j["size"] = size;
    if (size != kImage_Size) {
      failed(kCli_Failed, run.Texts[kT_Wrong_Size] + std::to_string(size));
      continue;
    }
    const uint32_t stored = Stored_Image_Checksum(*image);
    const uint32_t computed = Image_Checksum_Of(*image);
    const bool consistent = stored == computed;
    const int s = consistent ? kCli_Ok : kCli_Failed;
    status = Cli_Worst(status, s);
    if (run.Json()) {
      j["checksum"] = {{"stored", stored}, {"computed", computed}};
      j["consistent"] = consistent;
      j["status"] = s;
      list.push_back(j);
    } else if (!consistent) {
      // A mismatch is a verdict on an image that was read, so it goes to run.Out with both
      // checksums; unreadable files and wrong sizes go to run.Err.
      run.Out << Shown_Name(path) << ": " << run.T(kT_Mismatch) << " (" << run.T(kT_Stored) << " " << stored << ", "
              << run.T(kT_Computed) << " " << computed << ")\n";
    } else {
      run.Out << Shown_Name(path) << ": " << run.T(kT_Consistent) << " (" << run.T(kT_Checksum) << " " << computed
              << ")\n";
    }
  }
  if (run.Json()) run.Out << Json_Line(list) << "\n";
  return status;
}

}  // namespace tessora
