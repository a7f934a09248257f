#pragma once
// tessora-cli: one command with subcommands for configurations as code. The
// whole run is a function (Run_Cli) so that tests can call it in-process; the
// program (cli/main.cpp) only hands it the arguments, the standard streams
// and its own folder.
//
// Every command goes through one argument parser and exits with one table of
// statuses. Adding a command: write a function `int Cmd_Name(Cli_Run&, const
// std::vector<std::string>&)` (cli/Cli_Commands.h lists them), then add one
// row to the command table in cli/Cli.cpp (and, when it has options of its
// own, their rows to the option table there). Usage, argument counts,
// options, --json, -q and --help are handled by the tables; the completion
// script and the man page's test read them too.

#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Text_Table.h"
#include "base/Workspace_State.h"
#include "update/Updater_Command.h"

namespace tessora {

// Exit statuses of every command.
enum Cli_Exit : int {
  kCli_Ok = 0,       // success; diff: no differences
  kCli_Failed = 1,   // a rule is broken, an image is not consistent, diff found differences, a row refused
  kCli_Usage = 2,    // unknown command or option, wrong arguments, unknown field name
  kCli_File = 3,     // a file or folder could not be read, written or created; nothing was written
  // update only:
  kCli_Not_Found = 4,       // the converter did not answer the ping
  kCli_Not_Started = 5,     // the updater could not be started (missing, no Wine, Wine's folder, hand-over)
  kCli_Update_Failed = 6,   // the updater ended with a non-zero status or by a signal
  kCli_Update_Stopped = 7,  // the updater was stopped: time limit, Ctrl-C or SIGTERM
  kCli_History_Not_Written = 9,  // the update succeeded, but its record could not be added to the history
  kCli_Not_Answering = 10,  // the configuration was written, but the converter does not answer at its new addresses
  // every command:
  kCli_Output = 8,  // the work was done, but its results could not be written to standard output
};

struct Cli_Exit_Status {
  int Status;
  const char* Meaning;  // one line of --help
};
// The table of exit statuses, as --help lists them.
std::span<const Cli_Exit_Status> Cli_Exit_Statuses();

// Of several results (one per folder, image or row), the one to exit with:
// the statuses of update first, then a file error, a usage error, a failed
// check, success.
int Cli_Worst(int a, int b);

enum class Cli_Option_Id {
  Lang, Lang_Dir, Json, Quiet, Help, Version,  // every command
  Timeout, Range, Rate, Jobs,                  // discover, probe, update
  Firmware, Read_Firmware, Configuration, Read_Configuration,  // update
  No_Verify, Verify_Timeout,                   // update
  All_Or_Nothing,                              // import
  Separator, Dry_Run,                          // import and export; import
  Strict,                                      // check
  Output,                                      // report
};

struct Cli_Option {
  Cli_Option_Id Id;
  const char* Name;   // "--timeout"
  const char* Short;  // "-q"; nullptr when there is none
  const char* Value;  // "MS" for an option that takes a value; nullptr for a switch
  const char* Help;   // one line of --help
};
// Every option of every command, in the order --help lists them.
std::span<const Cli_Option> Cli_Option_Table();

struct Cli_Options {
  bool Json = false;
  bool Quiet = false;  // -q: nothing on standard output, nothing but usage errors on standard error
  std::optional<std::string> Lang;  // --lang NAME: the language folder's NAME.lng; none: built-in English
  std::string Lang_Dir;  // --lang-dir DIR; empty: LANGUAGE beside the program
  std::optional<std::string> Timeout;  // --timeout MS: discover, probe and update only
  // update: --firmware, --read-firmware, --configuration, --read-configuration
  Updater_Choices Update_Choices{false, false, false, false};
  bool Update_Chosen = false;  // at least one of them was given
  bool No_Verify = false;      // --no-verify: update does not check the converter after the write
  std::optional<std::string> Verify_Timeout;  // --verify-timeout S: update only
  std::optional<std::string> Range;    // --range CIDR: discover only
  std::optional<std::string> Rate;     // --rate N: discover only
  std::optional<std::string> Jobs;     // --jobs N: probe only
  bool All_Or_Nothing = false;         // --all-or-nothing: import only
  std::optional<std::string> Separator;  // --separator SEP: import and export
  bool Dry_Run = false;                // --dry-run: import only
  bool Strict = false;                 // --strict: check only; a network warning fails the check
  std::optional<std::string> Output;   // -o FILE: report only
};

// What a subcommand works with: its options, the text table in the chosen
// language and the streams (results to Out, errors to Err; both discard
// everything under -q).
struct Cli_Run {
  std::ostream& Out;
  std::ostream& Err;
  Cli_Options Options;
  Text_Table Texts;
  std::string Program_Folder;  // where tessora-cli lies
  std::istream* In = nullptr;  // standard input (import -)
  std::ostream* Usage_Err = nullptr;  // usage errors, also under -q (Err when not set)
  // The folders the window program uses from the same program folder
  // (base/Install_Layout.h): beside it, or the user's own for an installed
  // program. Master_Path, Language_Folders and Updater_Folder come from here.
  Workspace_State Folders{};
  // A folder was written without the configuration lock (its file system has
  // none), and that has been said on Err: it is said once per run.
  bool Told_Without_Locks = false;

  // Text i of the table, without the blanks some window captions carry at their ends.
  std::string T(int i) const;
  // A usage error: the message with a pointer to --help; returns kCli_Usage.
  int Usage(const std::string& message) const;
  bool Json() const { return Options.Json; }
};

using Cli_Function = int (*)(Cli_Run& run, const std::vector<std::string>& args);

// What a command's operands are, for the completion.
enum class Cli_Operands {
  None,
  Folders,         // configuration folders
  Folder_Fields,   // a folder, then NAME=VALUE
  Folder_Address,  // a folder, then an address
  Files,           // image files
  Paths,           // folders or image files
  Table,           // a CSV file or -
  Shell,           // the name of a shell
  Commands,        // the name of a command (help)
};

struct Cli_Command {
  const char* Name;
  const char* Arguments;  // shown in the usage, e.g. "FOLDER NAME=VALUE..."
  const char* Help;       // lines of the help, each indented by the usage printer
  int Min_Args;
  int Max_Args;  // -1: no limit
  bool Json;     // accepts --json
  const char* Options;  // its own options besides the common ones, e.g. "--timeout --jobs"
  Cli_Operands Operands;
  Cli_Function Run;
};

// The subcommands, in the order --help lists them.
std::span<const Cli_Command> Cli_Commands();

// True when `command` takes `option` (the common options, --json where the
// row says so, and the row's own).
bool Cli_Command_Takes(const Cli_Command& command, const Cli_Option& option);

// The whole --help text.
std::string Cli_Usage();

// "tessora-cli 1.001": the version of the build.
std::string Cli_Version_Text();

// One run of tessora-cli. `args` are the arguments without the program name;
// `program_folder` is where the program lies (its LANGUAGE folder is the
// default language folder). When results cannot be written to `out` (see
// Cli_Output_Buffer for the reason), that is said on `err` and the run ends
// with kCli_Output instead of 0 or 1.
int Run_Cli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
            const std::string& program_folder);
// The same with the process's standard input.
int Run_Cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const std::string& program_folder);

// A name (of a folder or file) as it may go to a terminal: control characters
// (C0, DEL, C1) and bytes that are not UTF-8 are written as \xHH, so that a
// name can neither move the cursor nor hide what it is.
std::string Shown_Name(std::string_view name);

}  // namespace tessora
