#pragma once
// The subcommands of tessora-cli and the pieces of them that tests use alone.

#include <optional>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "base/Xml_File.h"
#include "cli/Cli_Json.h"
#include "image/Device_Image.h"
#include "pargen/Controllo_Dati.h"
#include "pargen/Network_Warnings.h"
#include "pargen/ParGen_File.h"

namespace tessora {

int Cmd_New(Cli_Run& run, const std::vector<std::string>& args);
int Cmd_Set(Cli_Run& run, const std::vector<std::string>& args);
int Cmd_Get(Cli_Run& run, const std::vector<std::string>& args);
int Cmd_Check(Cli_Run& run, const std::vector<std::string>& args);
int Cmd_Diff(Cli_Run& run, const std::vector<std::string>& args);
int Cmd_Build(Cli_Run& run, const std::vector<std::string>& args);
int Cmd_Show(Cli_Run& run, const std::vector<std::string>& args);
int Cmd_Verify(Cli_Run& run, const std::vector<std::string>& args);
int Cmd_Import(Cli_Run& run, const std::vector<std::string>& args);   // cli/Cli_Table_Commands.cpp
int Cmd_Export(Cli_Run& run, const std::vector<std::string>& args);   // cli/Cli_Table_Commands.cpp
int Cmd_Completion(Cli_Run& run, const std::vector<std::string>& args);  // cli/Cli_Completion.cpp
int Cmd_Report(Cli_Run& run, const std::vector<std::string>& args);      // cli/Cli_Report_Command.cpp

// The names `set` takes besides the 30 element names of ParGen.xml, with what
// each one sets; listed by --help.
struct Cli_Short_Name {
  const char* Name;
  const char* Meaning;
};
extern const std::vector<Cli_Short_Name> kCli_Short_Names;

// Every name `set` and import take: the 30 element names, then the short
// names (eip.ip, ..., mb.port), each once.
std::vector<std::string> Cli_Field_Names();

// Applies one NAME=VALUE of `set` to the window's values. NAME is an element
// name of ParGen.xml or a short name. Returns an error text (a usage error)
// when the name is unknown or the value has not the form the name needs (four
// dotted parts for an address, "1"/"0" for a gateway switch), or when the value
// holds what ParGen.xml cannot keep (a control character, bytes that are not UTF-8).
std::optional<std::string> Apply_Assignment(ParGen_Values& values, const std::string& name,
                                            const std::string& value);

// Reads a device image file. nullopt with `error` set when it cannot be read;
// `size` is the file's length, which may differ from 2048 (the image then holds
// the bytes there are, the rest zero).
std::optional<Device_Image> Read_Image_File(const std::string& path, uint64_t& size, std::string& error);

// One value of an image as a person reads it, with its label in the table's
// language ("EtherNet/IP GATEWAY") and its key in the --json shape ("eip.gateway").
struct Cli_Field {
  std::string Group;  // "EtherNet/IP" / "Modbus TCP Slave" as the window's boxes say
  std::string Label;  // "IP ADDRESS", "GATEWAY", ...
  std::string Key;    // "eip.ip", "mb.port", ...
  std::string Value;  // --json: dotted address, "none" for an unused gateway, decimal number
  std::string Shown;  // for a person: the same, with "none" in the table's language
  bool Number = false;  // --json writes Value as a number
};

// The named values of an image's record, in the order show prints them.
std::vector<Cli_Field> Image_Fields(const Device_Parameters& p, const Cli_Run& run);

// The values of ParGen.xml as the Set Communication window shows them.
std::vector<Cli_Field> Window_Fields(const ParGen_Values& v, const Cli_Run& run);

// --- Pieces shared by the commands -------------------------------------------

// "item: message" on the run's error stream, the item's name escaped.
void Error_Line(const Cli_Run& run, const std::string& item, const std::string& message);

// The folder argument of a command that works on a configuration: false
// (and `error` set) when it is not a folder. When the system cannot tell
// (a parent that cannot be searched, an I/O error), `error` is its reason.
bool Is_Configuration_Folder(const Cli_Run& run, const std::string& folder, std::string& error);

// The folder argument of a command that writes into a configuration (set,
// build, an existing folder of import): a folder, as above, that is a
// configuration: it holds ParGen.xml or bin (see Is_Configuration).
bool Is_Writable_Configuration(const Cli_Run& run, const std::string& folder, std::string& error);

// Says on standard error, once per run, that `folder` was saved without the
// configuration lock because its file system has no locks.
void Tell_Without_Locks(Cli_Run& run, const std::string& folder);

// Reads the folder's ParGen.xml as the window does (defaults when there is
// none); nullopt with `error` (in the table's language: the file, and line
// and column for a malformed one) when it cannot be read or parsed.
std::optional<ParGen_Values> Read_Window_Values(const Cli_Run& run, const std::string& folder, std::string& error);

// A file that could not be read or parsed, in the table's language: the
// text of the failure, the file, and for XML that is not well-formed its
// line and column (file:line:column, as compilers write them) and the
// reader's own description.
std::string Read_Error_Text(const Cli_Run& run, const Xml_File_Error& e);

// A file that could not be replaced, in the table's language: the text of
// the failure, the file and the reason.
std::string Write_Error_Line(const Cli_Run& run, const Write_Result& written);

// Why New Configuration refuses `name` (the last part of `path`), in the
// table's language.
std::string New_Refusal_Text(const Cli_Run& run, int result, const std::string& name, const std::string& reason);

// The rule that broke, for --json: "rule" (its number, 1 to 28) and "element".
void Add_Rule_Json(Json& j, const Controllo_Result& rules);

// The network warnings of values that pass the rules, for --json: one
// object each with "kind", "field" (eip.ip, ...), "element" (its first
// element of ParGen.xml), "value" and "message" (in the table's language).
Json Warnings_Json(const Cli_Run& run, const std::vector<Network_Warning>& warnings);

// Each warning on the run's error stream as "prefix: message" (the prefix
// names the folder, or the table's line and folder).
void Tell_Warnings(const Cli_Run& run, const std::string& prefix, const std::vector<Network_Warning>& warnings);

// Raises the soft limit of open files as far as the hard limit allows (often
// 1024 of far more) and returns it: a batch of writes holds one open file per
// file written, a probe two sockets per folder.
size_t Raise_Open_File_Limit();

// The columns export writes and import reads: "folder", then these fields.
extern const std::vector<std::string> kCli_Table_Fields;

}  // namespace tessora
