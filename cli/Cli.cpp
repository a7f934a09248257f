/*
 * Turns a command line into one subcommand call and an exit status. Constant tables describe the
 * options, subcommands and statuses; the parser, the help text and the argument checks all read
 * them, so a changed row changes them together. Run_Cli sorts the arguments into options and
 * operands, loads the message texts, answers version and help requests, and checks the operands
 * and options against the command's row. It then calls the row's function with a Cli_Run that
 * carries the streams, options and texts. Whether the output could be written is checked last,
 * because that can still change the status.
 */
#include "cli/Cli.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <sstream>
#include <sys/stat.h>

#include "base/Added_Texts.h"
#include "base/Install_Layout.h"
#include "base/Utf8.h"
#include "base/Version.h"
#include "base/Text_Fold.h"
#include "base/Workspace_State.h"
#include "cli/Cli_Commands.h"
#include "cli/Closest_Names.h"
#include "cli/Cli_Net_Commands.h"
#include "cli/Cli_Output.h"
#include "cli/Cli_Update_Commands.h"
#include "lang/Language_File.h"
#include "lang/Language_List.h"

namespace tessora {

namespace {

// Cli_Usage prints the rows in this order and splits each meaning at its line breaks, so a long
// text must bring its own breaks. The option texts in the next table are wrapped by code instead.
const std::array kExit_Statuses = {
    Cli_Exit_Status{kCli_Ok, "success; diff: no differences"},
    Cli_Exit_Status{kCli_Failed,
                    "a rule is broken (set, check, import), an image is not consistent: wrong\n"
                    "size or checksum mismatch (show, verify, diff), diff found differences, or\n"
                    "a row of import was refused; check --strict: a network warning"},
    Cli_Exit_Status{kCli_Usage,
                    "usage error: unknown command or option, wrong arguments, unknown field name,\n"
                    "a value of the wrong form, a language without a file"},
    Cli_Exit_Status{kCli_File,
                    "a file or folder could not be read, written, created or locked (new refused\n"
                    "included), ParGen.xml is missing where a saved one is needed or is not\n"
                    "well-formed; nothing is written"},
    Cli_Exit_Status{kCli_Not_Found, "update: the converter did not answer the ping"},
    Cli_Exit_Status{kCli_Not_Started,
                    "update: the updater could not be started (missing, no Wine, Wine's folder\n"
                    "could not be made, the files could not be handed over)"},
    Cli_Exit_Status{kCli_Update_Failed, "update: the updater ended with a non-zero status or by a signal"},
    Cli_Exit_Status{kCli_Update_Stopped, "update: the updater was stopped (time limit, Ctrl-C, SIGTERM)"},
    Cli_Exit_Status{kCli_Output,
                    "the results could not be written to standard output (closed, full, a broken\n"
                    "pipe): the work was done, standard error says so; instead of 0 or 1 only"},
    Cli_Exit_Status{kCli_History_Not_Written,
                    "update: the update ended successfully, but its record could not be added to\n"
                    "the update history (standard error says why)"},
    Cli_Exit_Status{kCli_Not_Answering,
                    "update: the configuration was written, but the converter does not answer at\n"
                    "its new addresses (or the check was stopped, or they could not be read)"},
};

// The third column is the short name, the fourth the placeholder of the value; nullptr means there
// is none. The parser goes by the fourth column: with a placeholder the option must have a value,
// without one a value is refused. A new row also needs a case in Run_Cli's switch, and its long
// name in the options column of each command that takes it, unless Is_Common accepts it.
const std::array kOptions = {
    Cli_Option{Cli_Option_Id::Lang, "--lang", nullptr, "NAME",
               "messages and labels from the language file NAME.lng (default: built-in English)"},
    Cli_Option{Cli_Option_Id::Lang_Dir, "--lang-dir", nullptr, "DIR",
               "folder of the language files (default: the window program's, see the man page)"},
    Cli_Option{Cli_Option_Id::Json, "--json", nullptr, nullptr,
               "print one JSON document (every command but completion; shapes in the man page)"},
    Cli_Option{Cli_Option_Id::Quiet, "--quiet", "-q", nullptr,
               "print nothing but usage errors: only the exit status tells"},
    Cli_Option{Cli_Option_Id::Help, "--help", "-h", nullptr, "the help; with a command, that command's help"},
    Cli_Option{Cli_Option_Id::Version, "--version", nullptr, nullptr, "the program's version"},
    Cli_Option{Cli_Option_Id::Timeout, "--timeout", nullptr, "MS",
               "discover: how long to listen; probe: each question's time-out; update: time limit"},
    Cli_Option{Cli_Option_Id::Range, "--range", nullptr, "CIDR", "discover: ask every host address of the range"},
    Cli_Option{Cli_Option_Id::Rate, "--rate", nullptr, "N", "discover --range: requests per second"},
    Cli_Option{Cli_Option_Id::Jobs, "--jobs", nullptr, "N", "probe: folders probed at once"},
    Cli_Option{Cli_Option_Id::Firmware, "--firmware", nullptr, nullptr, "update: write the firmware"},
    Cli_Option{Cli_Option_Id::Read_Firmware, "--read-firmware", nullptr, nullptr, "update: read the firmware back"},
    Cli_Option{Cli_Option_Id::Configuration, "--configuration", nullptr, nullptr, "update: write the image"},
    Cli_Option{Cli_Option_Id::Read_Configuration, "--read-configuration", nullptr, nullptr,
               "update: read the image back"},
    Cli_Option{Cli_Option_Id::No_Verify, "--no-verify", nullptr, nullptr,
               "update: do not check the converter at its new addresses after the write"},
    Cli_Option{Cli_Option_Id::Verify_Timeout, "--verify-timeout", nullptr, "S",
               "update: seconds the converter has to answer at its new addresses (default 60)"},
    Cli_Option{Cli_Option_Id::All_Or_Nothing, "--all-or-nothing", nullptr, nullptr,
               "import: write no row when any row is refused"},
    Cli_Option{Cli_Option_Id::Separator, "--separator", nullptr, "SEP",
               "import, export: the cells' separator: ',', ';' or 'tab' (import: found in the first row)"},
    Cli_Option{Cli_Option_Id::Dry_Run, "--dry-run", nullptr, nullptr,
               "import: check every row and print what would change, write nothing"},
    Cli_Option{Cli_Option_Id::Strict, "--strict", nullptr, nullptr,
               "check: a network warning fails the check (exit 1)"},
    Cli_Option{Cli_Option_Id::Output, "--output", "-o", "FILE",
               "report: write the page to FILE (replaced atomically) instead of standard output"},
    // "--" ends the options: the arguments that follow are operands.
};

// Declared ahead of the table because the two need each other: the table holds this function's
// address, and its body searches the table.
int Cmd_Help(Cli_Run& run, const std::vector<std::string>& args);

// The subcommands. One row per subcommand; --help lists them in this order.
const std::array kCommands = {
    Cli_Command{"new", "FOLDER",
                "Creates the configuration folder FOLDER with its bin folder, refused like\n"
                "New Configuration: an empty name, an existing folder, a name the file\n"
                "system cannot create (with its reason), that is not UTF-8 or that Windows\n"
                "cannot hold (\\ : * ? \" < > |, control characters, a dot or space at the\n"
                "end, CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9). The parent folder must\n"
                "exist.",
                1, 1, true, "", Cli_Operands::Folders, Cmd_New},
    Cli_Command{"set", "FOLDER NAME=VALUE...",
                "Changes fields of FOLDER/ParGen.xml (the window's defaults when there is\n"
                "none), left to right, then tests the 28 rules of Set Communication in\n"
                "their order. On the first broken rule prints its message and writes\n"
                "nothing; otherwise writes the file as the window does (atomic). Holds the\n"
                "configuration's lock from the read to the write. Values a network cannot\n"
                "use are saved, and warned about on standard error (as check does).",
                2, -1, true, "", Cli_Operands::Folder_Fields, Cmd_Set},
    Cli_Command{"get", "FOLDER",
                "Prints the values of FOLDER/ParGen.xml as Set Communication shows them\n"
                "(its defaults when there is no file); --json adds the values the image\n"
                "will hold.",
                1, 1, true, "", Cli_Operands::Folders, Cmd_Get},
    Cli_Command{"check", "[--strict] FOLDER...",
                "Tests the 28 rules on each folder's saved ParGen.xml and prints, per\n"
                "folder, the first broken rule's message or that all rules hold. A folder\n"
                "without ParGen.xml or with a malformed one is a file error. Values that\n"
                "pass the rules but that a network cannot use (a mask with gaps, a\n"
                "network or broadcast address, a gateway outside the subnet, one address\n"
                "for both interfaces, a reserved range) are warned about on standard\n"
                "error; with --strict they fail the check (exit 1).",
                1, -1, true, "--strict", Cli_Operands::Folders, Cmd_Check},
    Cli_Command{"diff", "A B",
                "Compares two configuration folders or device images (or one of each),\n"
                "field by field, and prints only what differs. A folder stands for the\n"
                "image that build would write from it; when build would refuse the\n"
                "folder, that is said (exit 1 for a broken rule, 3 without ParGen.xml).",
                2, 2, true, "", Cli_Operands::Paths, Cmd_Diff},
    Cli_Command{"build", "FOLDER...",
                "Builds each folder's device image from its ParGen.xml and writes\n"
                "FOLDER/bin/bank.bin exactly as Update Device does: only from a saved\n"
                "ParGen.xml (none: exit 3) whose values pass the 28 rules (a broken rule:\n"
                "its message, exit 1); the old bank.bin then stays as it was, and is only\n"
                "ever replaced by a complete new file. The images of all folders are\n"
                "written first, then flushed to disk together, then put in place.",
                1, -1, true, "", Cli_Operands::Folders, Cmd_Build},
    Cli_Command{"show", "IMAGE...",
                "Prints the addresses, masks, gateways (\"none\" = 255.255.255.255), ports\n"
                "and data sizes held in each 2048-byte image, with its stored and computed\n"
                "checksum.",
                1, -1, true, "", Cli_Operands::Files, Cmd_Show},
    Cli_Command{"verify", "IMAGE...",
                "Checks that each image is 2048 bytes long and that its stored checksum\n"
                "equals the sum of its bytes 0 to 2043.",
                1, -1, true, "", Cli_Operands::Files, Cmd_Verify},
    Cli_Command{"import", "[--all-or-nothing] [--dry-run] [--separator SEP] TABLE",
                "Creates or updates one configuration per row of the CSV table TABLE (-:\n"
                "standard input; UTF-8, or UTF-16 with its byte-order mark). First row: the\n"
                "column folder and field names as set takes them (letter case and blanks\n"
                "around them aside); cells separated by commas, semicolons or tabs, as the\n"
                "first row or a first line sep=X shows. Every other row: a folder and its\n"
                "values, applied as set applies them; an empty cell keeps the value the\n"
                "configuration has (a new one: the default), rows of empty cells are\n"
                "skipped. A row that breaks a rule, holds a value of the wrong form or\n"
                "names a folder New Configuration refuses is reported with its line and\n"
                "writes nothing; the other rows go on. With --all-or-nothing no row is\n"
                "written when any is refused. --dry-run checks every row, prints per\n"
                "configuration what would change and whether it would be created, writes\n"
                "nothing and exits as the import would. A row's values that a network\n"
                "cannot use are written and warned about (as check does).",
                1, 1, true, "--all-or-nothing --dry-run --separator", Cli_Operands::Table, Cmd_Import},
    Cli_Command{"export", "[--separator SEP] FOLDER...",
                "Prints the folders' saved values as the CSV table import takes (one row\n"
                "per folder, in the order given; cells separated by SEP: ',' (default), ';'\n"
                "or 'tab'), so that export, an edit and import round-trip byte for byte.",
                1, -1, true, "--separator", Cli_Operands::Folders, Cmd_Export},
    Cli_Command{"discover", "[--timeout MS] [--range CIDR [--rate N]] [ADDRESS]",
                "Finds EtherNet/IP devices like Find: sends ListIdentity as a broadcast on\n"
                "every IPv4 interface (and to ADDRESS) and lists each answer within MS\n"
                "milliseconds (default 1000, at most 10000), sorted by address: address,\n"
                "revision, serial number, product name, \"(not a KD40125)\" after other\n"
                "devices. --range CIDR asks every host address of the range instead (at\n"
                "most a /16, no broadcast), N requests per second (default 1000), and\n"
                "listens MS milliseconds after the last one. Sweep only networks you own.\n"
                "Exit 1 when none answered, 3 when the network cannot be used.",
                0, 1, true, "--timeout --range --rate", Cli_Operands::None, Cmd_Discover},
    Cli_Command{"probe", "[--timeout MS] [--jobs N] FOLDER... | ADDRESS PORT",
                "Checks like Probe that the configuration's interfaces answer:\n"
                "ListIdentity to its EtherNet/IP address and a Modbus TCP read of one\n"
                "holding register at its Modbus TCP address and port (from\n"
                "FOLDER/ParGen.xml, or at ADDRESS and ADDRESS:PORT). Each waits MS\n"
                "milliseconds (default 1000), once more after a time-out. Several folders\n"
                "are probed N at a time (default 400) and printed in the order given.\n"
                "Exit 1 when an interface does not answer or the EtherNet/IP device is not\n"
                "a KD40125, 3 without a readable ParGen.xml or network; the worst counts.",
                1, -1, true, "--timeout --jobs", Cli_Operands::Folders, Cmd_Probe},
    Cli_Command{"update",
                "FOLDER ADDRESS [--firmware] [--read-firmware] [--configuration] [--read-configuration] "
                "[--timeout MS] [--no-verify] [--verify-timeout S]",
                "Update Device without windows: pings ADDRESS as the dialog does (exit 4\n"
                "when the converter does not answer), builds FOLDER/bin/bank.bin as build\n"
                "does, checks the firmware file (MASTER/sim40125.sim of the window\n"
                "program's folders) for --firmware and the image for --configuration,\n"
                "starts the window program's updater (a Windows updater through Wine, in\n"
                "Tessora's own prefix) with the chosen operations (at least one), waits\n"
                "for its end, says how it ended and appends the run to\n"
                "FOLDER/update-history.jsonl.\n"
                "After MS milliseconds (default 150000) or on Ctrl-C the updater is\n"
                "stopped (SIGTERM to its process group, SIGKILL 5 s later).\n"
                "Before the write the device at ADDRESS is asked who it is (ListIdentity).\n"
                "After a configuration write that ended with status 0 the converter is\n"
                "checked at its new addresses (ListIdentity, ping, Modbus TCP read) for up\n"
                "to S seconds (default 60; exit 10 when it does not answer); --no-verify\n"
                "skips the check.",
                2, 2, true,
                "--firmware --read-firmware --configuration --read-configuration --timeout --no-verify --verify-timeout",
                Cli_Operands::Folder_Address, Cmd_Update},
    Cli_Command{"history", "FOLDER",
                "Prints the update history of FOLDER (update-history.jsonl), one run per\n"
                "line, oldest first. A damaged line is reported (exit 1) and hides nothing\n"
                "else.",
                1, 1, true, "", Cli_Operands::Folders, Cmd_History},
    Cli_Command{"report", "FOLDER [-o FILE]",
                "Writes the commissioning report of FOLDER: one self-contained HTML page\n"
                "(no scripts, nothing fetched, print-ready on A4 and Letter) with the\n"
                "configuration's name, this program's version, the date and login name,\n"
                "every parameter as typed and as the image holds it, the checksum and\n"
                "SHA-256 of bin/bank.bin, the firmware file's name and SHA-256 and the\n"
                "runs of the update history, newest first, in the language of --lang.\n"
                "To standard output, or with -o to FILE, replaced atomically. Damaged\n"
                "lines of the history are left out and counted (on the page and on\n"
                "standard error). Exit 3 without a readable ParGen.xml or when FILE\n"
                "cannot be written (the old FILE then stays as it was).",
                1, 1, true, "--output", Cli_Operands::Folders, Cmd_Report},
    Cli_Command{"completion", "SHELL",
                "Prints the completion script for SHELL (bash): commands, options, field\n"
                "names and folders. Load it with: source <(tessora-cli completion bash)",
                1, 1, false, "", Cli_Operands::Shell, Cmd_Completion},
    Cli_Command{"help", "[COMMAND]",
                "Prints this help, or COMMAND's help (as tessora-cli COMMAND --help).",
                0, 1, false, "", Cli_Operands::Commands, Cmd_Help},
};

// Names must match exactly, letter case included. The result points into the constant table, so it
// stays valid for the whole run; nullptr means there is no such command.
const Cli_Command* Find_Command(const std::string& name) {
  for (const Cli_Command& c : kCommands)
    if (name == c.Name) return &c;
  return nullptr;
}

// Finds an option by its long or its short name; abbreviations such as "--js" are not accepted.
// The short name may be nullptr and has to be tested before it is compared.
const Cli_Option* Find_Option(const std::string& name) {
  for (const Cli_Option& o : kOptions)
    if (name == o.Name || (o.Short && name == o.Short)) return &o;
  return nullptr;
}

// The candidates for the suggestion after an unknown command, collected from the table so that a
// new command is suggested too.
std::vector<std::string> Command_Names() {
  std::vector<std::string> names;
  for (const Cli_Command& c : kCommands) names.push_back(c.Name);
  return names;
}

// "; did you mean "--json"?" after an unknown name, when one is close.
std::string Did_You_Mean(const std::string& typed, const std::vector<std::string>& known) {
  const std::vector<std::string> closest = Closest_Names(typed, known);
  // An empty text when nothing is close, so that callers can append the result without asking
  // first.
  return closest.empty() ? std::string() : "; did you mean " + Quoted_Names(closest) + "?";
}

// Removes spaces and tabs at both ends but keeps line breaks. For a space, a tab, "Port" and a
// space, the first kept index is 2 and the last is 5, so four characters from index 2 are
// returned.
std::string Trimmed(std::string text) {
  const char* blanks = " \t";
  size_t first = text.find_first_not_of(blanks);
  // A text of blanks alone has no first character to keep; without this return, substr would get a
  // start beyond the end and throw.
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// Puts the indent before each line and ends each with a line break, whether or not the text ended
// with one. An empty text prints nothing.
void Print_Indented(std::ostream& out, const std::string& text, const char* indent) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) out << indent << line << "\n";
}

// Used for the full help as well as for a single command, so both show the same text. "[--json]"
// is added from the row's flag, and the arguments column need not mention it.
void Print_Command_Help(std::ostream& out, const Cli_Command& c) {
  out << "  tessora-cli " << c.Name << " " << c.Arguments << (c.Json ? " [--json]" : "") << "\n";
  Print_Indented(out, c.Help, "      ");
}

// stat follows symbolic links, so a link to a regular file counts, while a folder that happens to
// be called NAME.lng does not. When stat fails, for instance because nothing is there, the answer
// is false.
bool Is_Regular_File(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The options that go with each command without being named in its row. --json is not among them,
// because the row's own flag decides about it. An option added to the table counts as special to
// some commands until it gets a case here.
bool Is_Common(const Cli_Option& o) {
  switch (o.Id) {
    case Cli_Option_Id::Lang:
    case Cli_Option_Id::Lang_Dir:
    case Cli_Option_Id::Quiet:
    case Cli_Option_Id::Help:
    case Cli_Option_Id::Version:
      return true;
    default:
      return false;
  }
}

// Shared by the parser's errors in Run_Cli and by those of the subcommands, so that both look
// alike.
void Usage_Line(std::ostream& err, const std::string& message) {
  err << "tessora-cli: " << message << "\nTry 'tessora-cli --help'.\n";
}

// Why writing to `out` failed, when it did.
std::optional<std::string> Output_Failure(std::ostream& out) {
  // Bytes may still sit in the buffer, and a full disk or a closed pipe shows only when they are
  // really written. Testing before the flush would miss that.
  out.flush();
  // Gives nullptr when the stream uses another kind of buffer, such as a string stream; then only
  // the stream's own state can tell of a failure.
  const auto* buffer = dynamic_cast<const Cli_Output_Buffer*>(out.rdbuf());
  if (buffer && buffer->Error() != 0) return std::string(std::strerror(buffer->Error()));
  // The stream failed but kept no system error, so the general input/output error supplies the
  // words.
  if (out.fail()) return std::string(std::strerror(EIO));
  return std::nullopt;
}

// The status of a run whose results could not be written: said on `err`; 0 and
// 1 become kCli_Output, every other status (already a failure that standard
// error explains) stays.
int Output_Checked(int status, std::ostream& out, std::ostream& err, const Text_Table& texts) {
  const std::optional<std::string> failed = Output_Failure(out);
  if (!failed) return status;
  err << texts[kText_Output_Failed] << *failed << "\n";
  return status <= kCli_Failed ? kCli_Output : status;
}

}  // namespace

// The three spans refer to the constant tables above, not to copies, so callers may keep them for
// the whole run.
std::span<const Cli_Exit_Status> Cli_Exit_Statuses() { return kExit_Statuses; }
std::span<const Cli_Option> Cli_Option_Table() { return kOptions; }
std::span<const Cli_Command> Cli_Commands() { return kCommands; }

// Asks in three steps: common options go with each command, --json depends on the row's flag, and
// the rest must be named in the row's options column.
bool Cli_Command_Takes(const Cli_Command& command, const Cli_Option& option) {
  if (Is_Common(option)) return true;
  if (option.Id == Cli_Option_Id::Json) return command.Json;
  // The column is a list of long names separated by blanks, and whole names are compared. An
  // option typed by its short name is found as well, because its table row is compared and not
  // what was typed: -o matches report through "--output".
  std::istringstream own(command.Options);
  std::string name;
  while (own >> name)
    if (name == option.Name) return true;
  return false;
}

// Combines the statuses of several folders, images or rows, two at a time. On equal weight the
// first argument is returned.
int Cli_Worst(int a, int b) {
  // Statuses from kCli_Not_Found upwards weigh their own number; the lower ones are ranked by
  // name: file error, usage error, broken rule, success. With kCli_Failed and kCli_File the
  // weights are 1 and 3, so the file error is returned.
  auto weight = [](int s) {
    return s >= kCli_Not_Found ? s : s == kCli_File ? 3 : s == kCli_Usage ? 2 : s == kCli_Failed ? 1 : 0;
  };
  return weight(a) >= weight(b) ? a : b;
}

// Without the blanks around it, a table text fits into a line of output; the text as it stands in
// the table is still there in Texts.
std::string Cli_Run::T(int i) const { return Trimmed(Texts[i]); }

// Returns the status too, so that a subcommand can report the mistake and leave in one statement.
int Cli_Run::Usage(const std::string& message) const {
  // With -q, Err discards what it gets, while Usage_Err still points to the real error stream. Err
  // is used when no such stream was given.
  Usage_Line(Usage_Err ? *Usage_Err : Err, message);
  return kCli_Usage;
}

std::string Cli_Version_Text() { return std::string("tessora-cli ") + kSW_Version; }

// Builds the help from the tables in their own order, so a new command, short name, option or
// status appears here without further work. Only the text between the tables is fixed.
std::string Cli_Usage() {
  std::ostringstream out;
  out << "Usage: tessora-cli [--lang NAME] [--lang-dir DIR] [-q] COMMAND ARGUMENTS...\n\n";
  for (const Cli_Command& c : kCommands) Print_Command_Help(out, c);
  out << "  tessora-cli --help | -h\n"
         "      This text. tessora-cli COMMAND --help: that command's text.\n"
         "  tessora-cli --version\n"
         "      The program's version.\n"
         "\n"
         "Names for set and import: the element names of ParGen.xml (EtherNetIP_IP1 ...\n"
         "Modbus_TCP_Slave_EN_GAT, as written in the file, letter case counts) and these\n"
         "short names:\n";
  for (const Cli_Short_Name& s : kCli_Short_Names) {
    std::string name = s.Name;
    // Pads the name to 19 columns so that the meanings line up. The maximum keeps a longer name
    // whole, where a plain resize to 19 would cut it.
    name.resize(std::max<size_t>(name.size(), 19), ' ');
    out << "  " << name << " " << s.Meaning << "\n";
  }
  out << "\nOptions:\n";
  for (const Cli_Option& o : kOptions) {
    // With a short name the entry reads "-q, --quiet"; the value's placeholder, if there is one,
    // follows after a blank.
    std::string name = o.Short ? std::string(o.Short) + ", " + o.Name : o.Name;
    if (o.Value) name += std::string(" ") + o.Value;
    // Two blanks and 22 columns of name make 24, the same width as the indent of the wrapped lines
    // below, so the help text forms one column.
    name.resize(std::max<size_t>(name.size(), 22), ' ');
    // The help wrapped at 79 columns, under itself.
    std::string line = "  " + name;
    // Reading word by word folds all white space, so line breaks within an option's help would
    // have no effect here.
    std::istringstream words(o.Help);
    std::string word;
    while (words >> word) {
      // A line of 74 characters still takes a word of four letters (74 + 1 + 4 = 79) but not one
      // of five. The test on the line's own length holds for a line that has at least one word
      // after its 24 columns; without it, a very long word would leave a line of blanks before
      // itself.
      if (line.size() + 1 + word.size() > 79 && line.find_first_not_of(' ') != std::string::npos &&
          line.size() > 25) {
        out << line << "\n";
        line = std::string(24, ' ');
      }
      line += " " + word;
    }
    out << line << "\n";
  }
  out << "  --                     the arguments that follow are not options\n"
         "\n"
         "Exit status:\n";
  for (const Cli_Exit_Status& s : kExit_Statuses) {
    std::istringstream lines(s.Meaning);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
      // Only the first line of a meaning carries the number. Two blanks, one digit and two blanks
      // take five columns, which the later lines fill with blanks.
      out << (first ? "  " + std::to_string(s.Status) + "  " : std::string("     ")) << line << "\n";
      first = false;
    }
  }
  // States the ranking that Cli_Worst applies, so the two have to change together.
  out << "With several folders, images or rows the worst status counts (3 over 2 over 1\n"
         "over 0).\n";
  return out.str();
}

namespace {

// Gives the same text as --help, with or without a command. Run_Cli has already checked the
// operand count against the row, so there is at most one name here.
int Cmd_Help(Cli_Run& run, const std::vector<std::string>& args) {
  if (args.empty()) {
    run.Out << Cli_Usage();
    return kCli_Ok;
  }
  const Cli_Command* command = Find_Command(args[0]);
  if (!command)
    return run.Usage("unknown command \"" + Shown_Name(args[0]) + "\"" + Did_You_Mean(args[0], Command_Names()));
  run.Out << "Usage:\n";
  Print_Command_Help(run.Out, *command);
  return kCli_Ok;
}

}  // namespace

// Makes a name fit for one line of a message: a line feed within it becomes \x0A instead of
// breaking the line. Printable characters outside ASCII stay readable. A backslash is copied as it
// is, so the result is meant for reading and cannot be turned back into the name with certainty.
std::string Shown_Name(std::string_view name) {
  std::string out;
  // Takes an unsigned char because a plain char can be negative, and its sign would then fill the
  // number: C2 would print as FFFFFFC2.
  auto hex = [&out](unsigned char c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", c);
    out += buf;
  };
  size_t i = 0;
  while (i < name.size()) {
    char32_t cp = 0;
    const size_t len = Utf8_Decode(name, i, cp);
    // A character stays unless it is a control character (C0, DEL, or C1:
    // U+0080 to U+009F); every byte of anything else, and every byte that
    // starts no well-formed sequence, is escaped.
    const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    if (len == 0 || control) {
      hex(static_cast<unsigned char>(name[i]));
      // One byte per turn, also for a control character of two bytes. U+0085 is C2 85: this turn
      // escapes C2, the next finds 85, which starts no sequence, and escapes it as well. After a
      // broken byte, reading goes on at the very next one, so the characters behind it are kept.
      ++i;
    } else {
      out.append(name, i, len);
      i += len;
    }
  }
  return out;
}

// The form for the real program, with standard input as the source for import; the other form lets
// the caller supply that stream.
int Run_Cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const std::string& program_folder) {
  return Run_Cli(args, std::cin, out, err, program_folder);
}

// Mistakes in the command line return at once through usage, before anything has been written to
// out, so these returns need no output check. The language is loaded before version and help are
// answered; a wrong --lang is therefore reported even beside --version.
int Run_Cli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
            const std::string& program_folder) {
  Text_Table texts;
  Fill_Text_Table(texts);
  // Stands in for Cli_Run::Usage as long as there is no Cli_Run. It writes to the real error
  // stream, so -q does not silence it.
  auto usage = [&err](const std::string& message) {
    Usage_Line(err, message);
    return static_cast<int>(kCli_Usage);
  };

  // One pass over the arguments: options (anywhere, "--name=value" or "--name
  // value") and operands, the first of which names the command.
  struct Given {
    // Points into the option table and is not null, because an unknown option ends the run before
    // it is stored.
    const Cli_Option* Option;
    // Empty for an option without a value, but also for one given as "--name=".
    std::string Value;
  };
  std::vector<Given> given;
  std::vector<std::string> positional;
  bool options_end = false;
  // Counts by index because an option can use up the argument after it as its value.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // "-" alone is an operand: standard input for import.
    if (options_end || a.size() < 2 || a[0] != '-') {
      positional.push_back(a);
      continue;
    }
    // Only the first "--" is dropped. A later one meets options_end in the test above and becomes
    // an operand like the rest.
    if (a == "--") {
      options_end = true;
      continue;
    }
    // Only long names can carry their value after "=". For "-o=x" no split is made, so the whole
    // text is looked up and refused as unknown; -o takes its value from the next argument.
    const size_t eq = a.compare(0, 2, "--") == 0 ? a.find('=') : std::string::npos;
    const std::string name = a.substr(0, eq);
    const Cli_Option* option = Find_Option(name);
    if (!option) {
      std::vector<std::string> names;
      for (const Cli_Option& o : kOptions) names.push_back(o.Name);
      // The message shows the argument as typed, while the suggestion compares only the part
      // before "=", since a long value would make a near miss look far off.
      return usage("unknown option \"" + Shown_Name(a) + "\"" + Did_You_Mean(name, names));
    }
    std::string value;
    if (option->Value) {
      if (eq != std::string::npos) {
        // Cuts at the first "=", so the value may hold more of them: "--output=a=b" gives "a=b".
        // An empty value is accepted at this point.
        value = a.substr(eq + 1);
      } else {
        if (i + 1 >= args.size()) return usage("'" + a + "' needs a value");
        // The next argument is taken whatever it looks like: "--output --json" names a file called
        // "--json" and does not switch JSON on.
        value = args[++i];
      }
    } else if (eq != std::string::npos) {
      return usage("'" + name + "' takes no value");
    }
    // Kept in a list because the command may come later in the line; only when it is known can the
    // options be checked against it.
    given.push_back({option, value});
  }

  Cli_Options options;
  bool help = false, version = false;
  // Runs in the order typed, so the last one counts when an option is repeated: "--rate 10 --rate
  // 20" leaves 20. Values are passed on as typed, without a check of their form.
  for (const Given& g : given) {
    switch (g.Option->Id) {
      case Cli_Option_Id::Lang: options.Lang = g.Value; break;
      case Cli_Option_Id::Lang_Dir: options.Lang_Dir = g.Value; break;
      case Cli_Option_Id::Json: options.Json = true; break;
      case Cli_Option_Id::Quiet: options.Quiet = true; break;
      case Cli_Option_Id::Help: help = true; break;
      case Cli_Option_Id::Version: version = true; break;
      case Cli_Option_Id::Timeout: options.Timeout = g.Value; break;
      case Cli_Option_Id::Range: options.Range = g.Value; break;
      case Cli_Option_Id::Rate: options.Rate = g.Value; break;
      case Cli_Option_Id::Jobs: options.Jobs = g.Value; break;
      // Each of the four operation options sets its own choice together with Update_Chosen, so
      // they add up, and one flag tells whether any of them was given.
      case Cli_Option_Id::Firmware: options.Update_Choices.Firmware_Write = options.Update_Chosen = true; break;
      case Cli_Option_Id::Read_Firmware: options.Update_Choices.Firmware_Read = options.Update_Chosen = true; break;
      case Cli_Option_Id::Configuration:
        options.Update_Choices.Configuration_Write = options.Update_Chosen = true;
        break;
      case Cli_Option_Id::Read_Configuration:
        options.Update_Choices.Configuration_Read = options.Update_Chosen = true;
        break;
      case Cli_Option_Id::All_Or_Nothing: options.All_Or_Nothing = true; break;
      case Cli_Option_Id::Separator: options.Separator = g.Value; break;
      case Cli_Option_Id::Dry_Run: options.Dry_Run = true; break;
      case Cli_Option_Id::Strict: options.Strict = true; break;
      case Cli_Option_Id::Output: options.Output = g.Value; break;
      case Cli_Option_Id::No_Verify: options.No_Verify = true; break;
      case Cli_Option_Id::Verify_Timeout: options.Verify_Timeout = g.Value; break;
    }
  }

  // Messages in the chosen language: the built-in English texts overlaid by the
  // language file, as the window program does. A language that has no file is a
  // usage error here (the window falls back to English silently; a script that
  // asks for a language should learn that it did not get it).
  // The folders the window program uses from the same program folder: beside
  // it, or the user's own for an installed program.
  Workspace_State folders{};
  Apply_Install_Layout(folders, Find_Install_Layout(program_folder));
  if (options.Lang) {
    // A folder given with --lang-dir replaces the usual folders and is not searched in addition to
    // them. An empty one counts as not given.
    const std::vector<std::string> lang_folders =
        options.Lang_Dir.empty() ? Language_Folders(folders) : std::vector<std::string>{options.Lang_Dir};
    const std::string name = *options.Lang + ".lng";
    // A name that fails this test gives no file and also skips the search below, so it ends in the
    // usage error.
    std::string file = Is_Single_Folder_Name(*options.Lang) ? Find_In_Folders(lang_folders, name) : std::string();
    const std::vector<std::string> listed = List_Language_Files(lang_folders);
    // The exact spelling goes first; the listing is compared without regard to letter case only
    // when that gave no regular file. The loop does not stop at a match, so of two files that
    // differ only in case the later one in the list is taken.
    if ((file.empty() || !Is_Regular_File(file)) && Is_Single_Folder_Name(*options.Lang)) {
      // The name in any letter case: "deutsch" and "ESPAÑOL" are languages too.
      for (const std::string& f : listed)
        if (Folded(Language_Name_Of(f)) == Folded(*options.Lang)) file = Find_In_Folders(lang_folders, f);
    }
    // Asked again because the search may have found nothing, or something that is not a regular
    // file.
    if (file.empty() || !Is_Regular_File(file)) {
      std::string languages;
      for (const std::string& f : listed) languages += (languages.empty() ? "" : ", ") + Shown_Name(Language_Name_Of(f));
      // Names the path that was found but is no regular file, or else the place in the first
      // folder where the file was expected. This needs at least one folder in the list.
      return usage("no language file \"" + Shown_Name(file.empty() ? Join_Path(lang_folders.front(), name) : file) +
                   "\"" + (languages.empty() ? "; there are no language files" : "; the languages: " + languages));
    }
    // Has to happen before the texts are moved into the Cli_Run below, and before the first
    // message that uses them.
    Load_Lang_File(texts, file);
  }

  // Answered before the command is looked up, so --version succeeds even beside an unknown
  // command, and it goes before --help when both are given.
  if (version) {
    out << Cli_Version_Text() << "\n";
    return Output_Checked(kCli_Ok, out, err, texts);
  }
  // Stays nullptr when there is no operand. That is no mistake yet, because --help alone asks for
  // the general text.
  const Cli_Command* command = nullptr;
  if (!positional.empty()) {
    command = Find_Command(positional[0]);
    if (!command)
      return usage("unknown command \"" + Shown_Name(positional[0]) + "\"" + Did_You_Mean(positional[0], Command_Names()));
  }
  // Comes before the checks of operands and options, so "tessora-cli set --help" works without a
  // folder.
  if (help) {
    if (command) {
      out << "Usage:\n";
      Print_Command_Help(out, *command);
    } else {
      out << Cli_Usage();
    }
    return Output_Checked(kCli_Ok, out, err, texts);
  }
  if (!command) return usage("missing command");
  // Drops the command's own name; the counts below and the subcommand see only its operands.
  positional.erase(positional.begin());
  const int n = static_cast<int>(positional.size());
  if (n < command->Min_Args) return usage(std::string("'") + command->Name + "' needs " + command->Arguments);
  // A negative maximum means no upper limit. The row of set has 2 and -1: a folder and at least
  // one NAME=VALUE, with no end to the assignments.
  if (command->Max_Args >= 0 && n > command->Max_Args)
    return usage(std::string("too many arguments for '") + command->Name + "'");
  // An option that does not belong to the command is refused and not ignored. The message uses the
  // long name, so -o with check reads: 'check' has no --output.
  for (const Given& g : given)
    if (!Cli_Command_Takes(*command, *g.Option))
      return usage(std::string("'") + command->Name + "' has no " + g.Option->Name);

  // -q: the results and the errors go nowhere; usage errors (mistakes of the
  // script itself) are still told.
  std::ostream nowhere(nullptr);
  // The texts are moved, so from here on they are read through run.Texts. The real error stream is
  // passed a second time by address, for the usage errors that -q must not hide.
  Cli_Run run{options.Quiet ? nowhere : out, options.Quiet ? nowhere : err, options, std::move(texts),
              program_folder, &in, &err, folders, false};
  int status;
  try {
    status = command->Run(run, positional);
  } catch (const std::exception& e) {
    // Whatever a subcommand did not handle ends here, reported, never as a crash.
    run.Err << "tessora-cli: " << e.what() << "\n";
    // Such an error counts as a file error whatever its cause was. With -q the message above is
    // discarded and this status is all that tells of it.
    status = kCli_File;
  }
  // Checks the real output, not run.Out: a stream without a buffer is in a failed state from the
  // start, so with -q each successful run would be reported as one whose results could not be
  // written.
  return Output_Checked(status, out, err, run.Texts);
}

}  // namespace tessora
