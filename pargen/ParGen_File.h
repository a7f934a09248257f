#pragma once
// The project's parameter file ParGen.xml as the Set Communication window
// reads and writes it: 28 texts exactly as typed and two gateway switches.
// The image build reads the file through the same reader.

#include <array>
#include <optional>
#include <string>

#include "base/Atomic_File.h"
#include "base/Version.h"

namespace tessora {

// One member per field of the window, named after the field.
struct ParGen_Values {
  std::string E_IP1, E_IP2, E_IP3, E_IP4;
  std::string E_SM1, E_SM2, E_SM3, E_SM4;
  std::string E_GAT1, E_GAT2, E_GAT3, E_GAT4;
  bool CB_EN_GAT = false;
  std::string E_PORT;
  std::string E_NB_Input, E_NB_Output;
  std::string E_Port_Modbus_TCP_Slave;
  std::string E_IP1_Modbus_TCP_Slave, E_IP2_Modbus_TCP_Slave, E_IP3_Modbus_TCP_Slave, E_IP4_Modbus_TCP_Slave;
  std::string E_SM1_Modbus_TCP_Slave, E_SM2_Modbus_TCP_Slave, E_SM3_Modbus_TCP_Slave, E_SM4_Modbus_TCP_Slave;
  std::string E_GAT1_Modbus_TCP_Slave, E_GAT2_Modbus_TCP_Slave, E_GAT3_Modbus_TCP_Slave, E_GAT4_Modbus_TCP_Slave;
  bool CB_En_GAT_Modbus_TCP_Slave = false;

  bool operator==(const ParGen_Values&) const = default;
};

constexpr int kParGen_Element_Count = 30;

// The elements of Par_Gen in written order.
constexpr std::array<const char*, kParGen_Element_Count> kParGen_Elements = {
    "EtherNetIP_IP1",        "EtherNetIP_IP2",        "EtherNetIP_IP3",        "EtherNetIP_IP4",
    "EtherNetIP_SM1",        "EtherNetIP_SM2",        "EtherNetIP_SM3",        "EtherNetIP_SM4",
    "EtherNetIP_GAT1",       "EtherNetIP_GAT2",       "EtherNetIP_GAT3",       "EtherNetIP_GAT4",
    "EtherNetIP_EN_GAT",     "EtherNetIP_PORT",       "EtherNetIP_NB_Input",   "EtherNetIP_NB_Output",
    "Modbus_TCP_Slave_Port", "Modbus_TCP_Slave_IP1",  "Modbus_TCP_Slave_IP2",  "Modbus_TCP_Slave_IP3",
    "Modbus_TCP_Slave_IP4",  "Modbus_TCP_Slave_SM1",  "Modbus_TCP_Slave_SM2",  "Modbus_TCP_Slave_SM3",
    "Modbus_TCP_Slave_SM4",  "Modbus_TCP_Slave_GAT1", "Modbus_TCP_Slave_GAT2", "Modbus_TCP_Slave_GAT3",
    "Modbus_TCP_Slave_GAT4", "Modbus_TCP_Slave_EN_GAT",
};

// One text element: its name, the window field it fills and that field's
// default. The two gateway switches (elements 13 and 30) are not in this table.
struct ParGen_Text_Field {
  const char* Element;
  std::string ParGen_Values::*Field;
  const char* Default;
};

constexpr std::array<ParGen_Text_Field, 28> kParGen_Text_Fields = {{
    {"EtherNetIP_IP1", &ParGen_Values::E_IP1, "192"},
    {"EtherNetIP_IP2", &ParGen_Values::E_IP2, "168"},
    {"EtherNetIP_IP3", &ParGen_Values::E_IP3, "0"},
    {"EtherNetIP_IP4", &ParGen_Values::E_IP4, "5"},
    {"EtherNetIP_SM1", &ParGen_Values::E_SM1, "255"},
    {"EtherNetIP_SM2", &ParGen_Values::E_SM2, "255"},
    {"EtherNetIP_SM3", &ParGen_Values::E_SM3, "255"},
    {"EtherNetIP_SM4", &ParGen_Values::E_SM4, "0"},
    {"EtherNetIP_GAT1", &ParGen_Values::E_GAT1, "192"},
    {"EtherNetIP_GAT2", &ParGen_Values::E_GAT2, "168"},
    {"EtherNetIP_GAT3", &ParGen_Values::E_GAT3, "0"},
    {"EtherNetIP_GAT4", &ParGen_Values::E_GAT4, "1"},
    {"EtherNetIP_PORT", &ParGen_Values::E_PORT, "44818"},
    {"EtherNetIP_NB_Input", &ParGen_Values::E_NB_Input, "496"},
    {"EtherNetIP_NB_Output", &ParGen_Values::E_NB_Output, "496"},
    {"Modbus_TCP_Slave_Port", &ParGen_Values::E_Port_Modbus_TCP_Slave, "502"},
    {"Modbus_TCP_Slave_IP1", &ParGen_Values::E_IP1_Modbus_TCP_Slave, "192"},
    {"Modbus_TCP_Slave_IP2", &ParGen_Values::E_IP2_Modbus_TCP_Slave, "168"},
    {"Modbus_TCP_Slave_IP3", &ParGen_Values::E_IP3_Modbus_TCP_Slave, "0"},
    {"Modbus_TCP_Slave_IP4", &ParGen_Values::E_IP4_Modbus_TCP_Slave, "5"},
    {"Modbus_TCP_Slave_SM1", &ParGen_Values::E_SM1_Modbus_TCP_Slave, "255"},
    {"Modbus_TCP_Slave_SM2", &ParGen_Values::E_SM2_Modbus_TCP_Slave, "255"},
    {"Modbus_TCP_Slave_SM3", &ParGen_Values::E_SM3_Modbus_TCP_Slave, "255"},
    {"Modbus_TCP_Slave_SM4", &ParGen_Values::E_SM4_Modbus_TCP_Slave, "0"},
    {"Modbus_TCP_Slave_GAT1", &ParGen_Values::E_GAT1_Modbus_TCP_Slave, "192"},
    {"Modbus_TCP_Slave_GAT2", &ParGen_Values::E_GAT2_Modbus_TCP_Slave, "168"},
    {"Modbus_TCP_Slave_GAT3", &ParGen_Values::E_GAT3_Modbus_TCP_Slave, "0"},
    {"Modbus_TCP_Slave_GAT4", &ParGen_Values::E_GAT4_Modbus_TCP_Slave, "1"},
}};

constexpr const char* kParGen_Root = "Par_Gen";
constexpr const char* kParGen_Version_Comment = "SW_VERSION = " TESSORA_VERSION;
constexpr const char* kEtherNetIP_Port_Text = "44818";  // the device's fixed EtherNet/IP port

// What the window shows when there is no file: every default, both gateways off.
ParGen_Values ParGen_Defaults();

// Largest ParGen.xml read: the program writes well under 2 KiB, and a file
// this size of empty elements already takes the reader a moment. A larger
// file is refused as unreadable (Xml_Read_Error, its size in the reason).
inline constexpr size_t kMax_ParGen_Size = 1u << 20;

// Reads ParGen.xml as the window does. A missing file gives the defaults; a
// missing element, or one whose content is not plain text, gives that field's
// default; a gateway box is ticked only by the exact text "1"; E_PORT is always
// "44818". The root is the first top-level element, whatever its name.
// Throws Xml_Parse_Error when the file exists but is not well-formed,
// Xml_Read_Error when it cannot be read or is larger than kMax_ParGen_Size
// (both are Xml_File_Error).
ParGen_Values Read_ParGen_File(const std::string& path);

// The same for a file that must be there: nullopt when there is no file (no
// configuration has been saved yet), the values as the window reads them otherwise.
std::optional<ParGen_Values> Read_Saved_ParGen_File(const std::string& path);

// The whole document as written: root Par_Gen with the 30 elements in table
// order, texts unchanged, the switches as "1"/"0", then the comment
// "SW_VERSION = 1.001" after the root; no declaration, no indentation.
std::string ParGen_To_Xml(const ParGen_Values& values);

// Replaces the file atomically with ParGen_To_Xml(values). On failure the
// result names the file and the reason and the old file stays as it was. The
// file belongs to its configuration folder (the folder of `path`): a link
// that leads outside it is not written through.
Write_Result Write_ParGen_File(const std::string& path, const ParGen_Values& values);

// The same write as one entry of a batch (see Atomic_Batch); returns its index.
size_t Add_ParGen_File(Atomic_Batch& batch, const std::string& path, const ParGen_Values& values);

// What ParGen.xml held when the window read it. A save compares it with the
// file as it stands then, so that it never undoes a change that another
// writer (tessora-cli set or import, another window) made meanwhile.
struct ParGen_Seen {
  enum class State { Missing, Read, Unreadable };
  State File = State::Missing;
  std::string Bytes;   // the whole file, when Read
  std::string Reason;  // the system's reason, when Unreadable
  // The same content: the same state and, for a read file, the same bytes.
  // Two failed reads count as the same, whatever their reasons.
  bool operator==(const ParGen_Seen& other) const { return File == other.File && Bytes == other.Bytes; }
};

// The file at `path` as it stands now. Never throws.
ParGen_Seen See_ParGen_File(const std::string& path);

// The values the window shows for what was seen (as Read_ParGen_File reads
// them). Throws Xml_Parse_Error for bytes that are not well-formed and
// Xml_Read_Error for a file that could not be read, both naming `path`.
ParGen_Values ParGen_Values_Of(const ParGen_Seen& seen, const std::string& path);

// How a save of the window's values ended.
enum class ParGen_Save { Saved, Changed, Not_Locked, Not_Kept, Not_Written };
struct ParGen_Save_Result {
  ParGen_Save Outcome = ParGen_Save::Saved;
  ParGen_Seen Now;          // Changed: what the file holds now
  std::string Lock_Reason;  // Not_Locked: the system's reason
  Keep_Result Kept;         // Not_Kept: why the old file could not be kept
  Write_Result Written;     // Not_Written: why the file could not be written
};

// Saves `values` as the file at `path` of the configuration folder `folder`,
// but only when the file still holds what was `seen`: under the
// configuration's lock (waited for at most `lock_wait_ms` milliseconds) it
// reads the file, compares, keeps a file that could not be read or parsed
// (Keep_Bad_ParGen_File) and writes. When the file changed it writes nothing
// and gives Changed with what the file holds now. A folder that is gone is
// not waited for: the write says why it fails. The lock is released before
// the result is given, so that no other writer waits while the caller shows
// it.
ParGen_Save_Result Save_ParGen_Unless_Changed(const std::string& folder, const std::string& path,
                                              const ParGen_Values& values, const ParGen_Seen& seen, int lock_wait_ms);

// Keeps the file at `path` beside it as ParGen.xml.bad (.bad.1, .bad.2, ...
// when older kept copies exist; none is ever replaced) before a save puts new
// values over a file that could not be read or parsed. See Keep_Bad_Copy.
Keep_Result Keep_Bad_ParGen_File(const std::string& path);

}  // namespace tessora
