#pragma once
// tessora-cli: one command with subcommands for configurations as code. The
// whole run is a function (Run_Cli) so that tests can call it in-process; the
// program (cli/main.cpp) only hands it the arguments, the two output streams
// and its own folder.
//
// Adding a subcommand: write a function `int Cmd_Name(Cli_Run&, const
// std::vector<std::string>&)` (cli/Cli_Commands.h lists them), then add one
// row to the table in cli/Cli.cpp. Usage, argument counts, --json and --help
// are handled by the table.

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Text_Table.h"
#include "base/Workspace_State.h"
#include "update/Updater_Command.h"

namespace tessora {

// Exit statuses of every subcommand.
enum Cli_Exit : int {
  kCli_Ok = 0,       // success; diff: no differences
  kCli_Failed = 1,   // a rule is broken, an image is not consistent, or diff found differences
  kCli_Usage = 2,    // unknown command or option, wrong number of arguments, unknown field name
  kCli_File = 3,     // a file or folder could not be read, written or created; ParGen.xml not well-formed
  // update only:
  kCli_Not_Found = 4,       // the converter did not answer the ping
  kCli_Not_Started = 5,     // the updater could not be started (missing, no Wine, Wine's folder, hand-over)
  kCli_Update_Failed = 6,   // the updater ended with a non-zero status or by a signal
  kCli_Update_Stopped = 7,  // the updater was stopped: time limit, Ctrl-C or SIGTERM
};

// Of several results (one per folder or image), the one to exit with:
// a file error outweighs a failed check, which outweighs success.
int Cli_Worst(int a, int b);

struct Cli_Options {
  bool Json = false;
  std::optional<std::string> Lang;  // --lang NAME: the language folder's NAME.lng; none: built-in English
  std::string Lang_Dir;  // --lang-dir DIR; empty: LANGUAGE beside the program
  std::optional<std::string> Timeout;  // --timeout MS: discover, probe and update only
  // update: --firmware, --read-firmware, --configuration, --read-configuration
  Updater_Choices Update_Choices{false, false, false, false};
  bool Update_Chosen = false;  // at least one of them was given
  std::optional<std::string> Range;    // --range CIDR: discover only
  std::optional<std::string> Rate;     // --rate N: discover only
  std::optional<std::string> Jobs;     // --jobs N: probe only
};

// What a subcommand works with: its options, the text table in the chosen
// language and the two output streams (results to Out, errors to Err).
struct Cli_Run {
  std::ostream& Out;
  std::ostream& Err;
  Cli_Options Options;
  Text_Table Texts;
  std::string Program_Folder;  // where tessora-cli lies
  // The folders the window program uses from the same program folder
  // (base/Install_Layout.h): beside it, or the user's own for an installed
  // program. Master_Path, Language_Folders and Updater_Folder come from here.
  Workspace_State Folders{};

  // Text i of the table, without the blanks some window captions carry at their ends.
  std::string T(int i) const;
  // A usage error: the message on Err with a pointer to --help; returns kCli_Usage.
  int Usage(const std::string& message) const;
};

using Cli_Function = int (*)(Cli_Run& run, const std::vector<std::string>& args);

struct Cli_Command {
  const char* Name;
  const char* Arguments;  // shown in the usage, e.g. "FOLDER NAME=VALUE..."
  const char* Help;       // lines of the help, each indented by the usage printer
  int Min_Args;
  int Max_Args;  // -1: no limit
  bool Json;     // accepts --json
  Cli_Function Run;
};

// The subcommands, in the order --help lists them.
std::span<const Cli_Command> Cli_Commands();

// The whole --help text.
std::string Cli_Usage();

// One run of tessora-cli. `args` are the arguments without the program name;
// `program_folder` is where the program lies (its LANGUAGE folder is the
// default language folder).
int Run_Cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const std::string& program_folder);

// `text` as a JSON string literal, quotes included. Bytes that are not valid
// UTF-8 become U+FFFD, so the result is always valid JSON.
std::string Json_String(std::string_view text);

}  // namespace tessora
