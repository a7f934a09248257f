#include "cli/Cli.h"

#include <array>
#include <exception>
#include <sstream>
#include <sys/stat.h>

#include "base/Install_Layout.h"
#include "base/Version.h"
#include "base/Workspace_State.h"
#include "cli/Cli_Commands.h"
#include "cli/Cli_Net_Commands.h"
#include "cli/Cli_Update_Commands.h"
#include "lang/Language_File.h"
#include "lang/Language_List.h"

namespace tessora {

namespace {

// The subcommands. One row per subcommand; --help lists them in this order.
const std::array kCommands = {
    Cli_Command{"new", "FOLDER",
                "Creates the configuration folder FOLDER with its bin folder, refused like\n"
                "New Configuration: an empty name, an existing folder, a name the file\n"
                "system cannot create (with its reason) or that Windows cannot hold\n"
                "(\\ : * ? \" < > |, control characters, a dot or space at the end, CON,\n"
                "PRN, AUX, NUL, COM1-COM9, LPT1-LPT9). The parent folder must exist.",
                1, 1, false, Cmd_New},
    Cli_Command{"set", "FOLDER NAME=VALUE...",
                "Changes fields of FOLDER/ParGen.xml (the window's defaults when there is\n"
                "none), left to right, then tests the 28 rules of Set Communication in\n"
                "their order. On the first broken rule prints its message and writes\n"
                "nothing; otherwise writes the file as the window does (atomic).",
                2, -1, false, Cmd_Set},
    Cli_Command{"get", "FOLDER",
                "Prints the values of FOLDER/ParGen.xml as Set Communication shows them\n"
                "(its defaults when there is no file).",
                1, 1, true, Cmd_Get},
    Cli_Command{"check", "FOLDER...",
                "Tests the 28 rules on each folder's saved ParGen.xml and prints, per\n"
                "folder, the first broken rule's message or that all rules hold. A folder\n"
                "without ParGen.xml or with a malformed one is a file error.",
                1, -1, false, Cmd_Check},
    Cli_Command{"diff", "A B",
                "Compares two configuration folders or device images (or one of each),\n"
                "field by field, and prints only what differs. A folder stands for the\n"
                "image that build would write from it; when build would refuse the\n"
                "folder, that is said (exit 1 for a broken rule, 3 without ParGen.xml).",
                2, 2, false, Cmd_Diff},
    Cli_Command{"build", "FOLDER...",
                "Builds each folder's device image from its ParGen.xml and writes\n"
                "FOLDER/bin/bank.bin exactly as Update Device does: only from a saved\n"
                "ParGen.xml (none: exit 3) whose values pass the 28 rules (a broken rule:\n"
                "its message, exit 1); the old bank.bin then stays as it was, and is only\n"
                "ever replaced by a complete new file.",
                1, -1, false, Cmd_Build},
    Cli_Command{"show", "IMAGE...",
                "Prints the addresses, masks, gateways (\"none\" = 255.255.255.255), ports\n"
                "and data sizes held in each 2048-byte image, with its stored and computed\n"
                "checksum.",
                1, -1, true, Cmd_Show},
    Cli_Command{"verify", "IMAGE...",
                "Checks that each image is 2048 bytes long and that its stored checksum\n"
                "equals the sum of its bytes 0 to 2043.",
                1, -1, false, Cmd_Verify},
    Cli_Command{"discover", "[--timeout MS] [--range CIDR [--rate N]] [ADDRESS]",
                "Finds EtherNet/IP devices like Find: sends ListIdentity as a broadcast on\n"
                "every IPv4 interface (and to ADDRESS) and lists each answer within MS\n"
                "milliseconds (default 1000, at most 10000), sorted by address: address,\n"
                "revision, serial number, product name, \"(not a KD40125)\" after other\n"
                "devices. --range CIDR asks every host address of the range instead (at\n"
                "most a /16, no broadcast), N requests per second (default 1000), and\n"
                "listens MS milliseconds after the last one. Sweep only networks you own.\n"
                "Exit 1 when none answered, 3 when the network cannot be used.",
                0, 1, true, Cmd_Discover},
    Cli_Command{"probe", "[--timeout MS] [--jobs N] FOLDER... | ADDRESS PORT",
                "Checks like Probe that the configuration's interfaces answer:\n"
                "ListIdentity to its EtherNet/IP address and a Modbus TCP read of one\n"
                "holding register at its Modbus TCP address and port (from\n"
                "FOLDER/ParGen.xml, or at ADDRESS and ADDRESS:PORT). Each waits MS\n"
                "milliseconds (default 1000), once more after a time-out. Several folders\n"
                "are probed N at a time (default 400) and printed in the order given.\n"
                "Exit 1 when an interface does not answer or the EtherNet/IP device is not\n"
                "a KD40125, 3 without a readable ParGen.xml or network; the worst counts.",
                1, -1, true, Cmd_Probe},
    Cli_Command{"update", "FOLDER ADDRESS [--firmware] [--read-firmware] [--configuration] [--read-configuration] [--timeout MS]",
                "Update Device without windows: pings ADDRESS as the dialog does (exit 4\n"
                "when the converter does not answer), builds FOLDER/bin/bank.bin as build\n"
                "does, checks the firmware file (MASTER/sim40125.sim beside tessora-cli)\n"
                "for --firmware and the image for --configuration, starts the updater\n"
                "beside tessora-cli (a Windows updater through Wine, in Tessora's own\n"
                "prefix) with the chosen operations (at least one), waits for its end,\n"
                "says how it ended and appends the run to FOLDER/update-history.jsonl.\n"
                "After MS milliseconds (default 150000) or on Ctrl-C the updater is\n"
                "stopped (SIGTERM to its process group, SIGKILL 5 s later).",
                2, 2, true, Cmd_Update},
    Cli_Command{"history", "FOLDER",
                "Prints the update history of FOLDER (update-history.jsonl), one run per\n"
                "line, oldest first. A damaged line is reported (exit 1) and hides nothing\n"
                "else.",
                1, 1, true, Cmd_History},
};

const Cli_Command* Find_Command(const std::string& name) {
  for (const Cli_Command& c : kCommands)
    if (name == c.Name) return &c;
  return nullptr;
}

std::string Trimmed(std::string text) {
  const char* blanks = " \t";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

void Print_Command_Help(std::ostream& out, const Cli_Command& c) {
  out << "  tessora-cli " << c.Name << " " << c.Arguments << (c.Json ? " [--json]" : "") << "\n";
  std::istringstream lines(c.Help);
  std::string line;
  while (std::getline(lines, line)) out << "      " << line << "\n";
}

bool Is_Regular_File(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Splits "--name=value"; true when `arg` is `name` with or without a value.
bool Option_With_Value(const std::string& arg, const std::string& name, std::optional<std::string>& inline_value) {
  if (arg == name) {
    inline_value.reset();
    return true;
  }
  if (arg.compare(0, name.size() + 1, name + "=") == 0) {
    inline_value = arg.substr(name.size() + 1);
    return true;
  }
  return false;
}

}  // namespace

std::span<const Cli_Command> Cli_Commands() { return kCommands; }

int Cli_Worst(int a, int b) {
  auto weight = [](int s) {
    return s >= kCli_Not_Found ? s : s == kCli_File ? 3 : s == kCli_Usage ? 2 : s == kCli_Failed ? 1 : 0;
  };
  return weight(a) >= weight(b) ? a : b;
}

std::string Cli_Run::T(int i) const { return Trimmed(Texts[i]); }

int Cli_Run::Usage(const std::string& message) const {
  Err << "tessora-cli: " << message << "\nTry 'tessora-cli --help'.\n";
  return kCli_Usage;
}

std::string Cli_Usage() {
  std::ostringstream out;
  out << "Usage: tessora-cli [--lang NAME] [--lang-dir DIR] COMMAND ARGUMENTS...\n\n";
  for (const Cli_Command& c : kCommands) Print_Command_Help(out, c);
  out << "  tessora-cli --help | -h\n"
         "      This text. tessora-cli COMMAND --help: that command's text.\n"
         "  tessora-cli --version\n"
         "      The program's version.\n"
         "\n"
         "Names for set: the element names of ParGen.xml (EtherNetIP_IP1 ... Modbus_TCP_Slave_EN_GAT,\n"
         "as written in the file, letter case counts) and these short names:\n";
  for (const Cli_Short_Name& s : kCli_Short_Names) {
    std::string name = s.Name;
    name.resize(std::max<size_t>(name.size(), 19), ' ');
    out << "  " << name << " " << s.Meaning << "\n";
  }
  out << "\n"
         "Options:\n"
         "  --lang NAME      messages and labels from the language file NAME.lng\n"
         "                   (default: the built-in English texts)\n"
         "  --lang-dir DIR   folder of the language files (default: the program's, see the README)\n"
         "  --json           get, show, discover, probe, update, history: print JSON\n"
         "                   (shapes in docs/cli.md)\n"
         "  --               the arguments that follow are not options\n"
         "\n"
         "Exit status:\n"
         "  0  success; diff: no differences\n"
         "  1  a rule is broken (set, check), an image is not consistent (show, verify),\n"
         "     or diff found differences\n"
         "  2  usage error: unknown command or option, wrong arguments, unknown field name\n"
         "  3  a file or folder could not be read, written or created, or ParGen.xml is\n"
         "     not well-formed (nothing is written)\n"
         "  4  update: the converter did not answer the ping\n"
         "  5  update: the updater could not be started (missing, no Wine, Wine's folder\n"
         "     could not be made, the files could not be handed over)\n"
         "  6  update: the updater ended with a non-zero status or by a signal\n"
         "  7  update: the updater was stopped (time limit, Ctrl-C)\n"
         "With several folders or images the worst status counts (3 over 1 over 0).\n";
  return out.str();
}

int Run_Cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const std::string& program_folder) {
  Cli_Run run{out, err, {}, {}, program_folder};
  std::vector<std::string> positional;
  bool help = false;
  bool version = false;
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::optional<std::string> value;
    if (options_end || a.size() < 2 || a[0] != '-') {
      positional.push_back(a);
    } else if (a == "--") {
      options_end = true;
    } else if (a == "--help" || a == "-h") {
      help = true;
    } else if (a == "--version") {
      version = true;
    } else if (a == "--json") {
      run.Options.Json = true;
    } else if (a == "--firmware" || a == "--read-firmware" || a == "--configuration" ||
               a == "--read-configuration") {
      Updater_Choices& c = run.Options.Update_Choices;
      (a == "--firmware" ? c.Firmware_Write : a == "--read-firmware" ? c.Firmware_Read
                          : a == "--configuration" ? c.Configuration_Write : c.Configuration_Read) = true;
      run.Options.Update_Chosen = true;
    } else if (Option_With_Value(a, "--timeout", value) || Option_With_Value(a, "--range", value) ||
               Option_With_Value(a, "--rate", value) || Option_With_Value(a, "--jobs", value)) {
      const std::string name = a.substr(0, a.find('='));
      if (!value) {
        if (i + 1 >= args.size()) return run.Usage("'" + a + "' needs a value");
        value = args[++i];
      }
      (name == "--timeout" ? run.Options.Timeout
       : name == "--range" ? run.Options.Range
       : name == "--rate"  ? run.Options.Rate
                           : run.Options.Jobs) = *value;
    } else if (Option_With_Value(a, "--lang", value) || Option_With_Value(a, "--lang-dir", value)) {
      const bool is_dir = a.compare(0, 10, "--lang-dir") == 0;
      if (!value) {
        if (i + 1 >= args.size()) return run.Usage("'" + a + "' needs a value");
        value = args[++i];
      }
      if (is_dir) run.Options.Lang_Dir = *value;
      else run.Options.Lang = *value;
    } else {
      return run.Usage("unknown option \"" + a + "\"");
    }
  }

  const Cli_Command* command = nullptr;
  if (!positional.empty()) {
    command = Find_Command(positional[0]);
    if (!command) return run.Usage("unknown command \"" + positional[0] + "\"");
  }
  if (help) {
    if (command) {
      out << "Usage:\n";
      Print_Command_Help(out, *command);
    } else {
      out << Cli_Usage();
    }
    return kCli_Ok;
  }
  if (version) {
    out << "tessora-cli " << kSW_Version << "\n";
    return kCli_Ok;
  }
  if (!command) return run.Usage("missing command");
  positional.erase(positional.begin());
  const int n = static_cast<int>(positional.size());
  if (n < command->Min_Args)
    return run.Usage(std::string("'") + command->Name + "' needs " + command->Arguments);
  if (command->Max_Args >= 0 && n > command->Max_Args)
    return run.Usage(std::string("too many arguments for '") + command->Name + "'");
  if (run.Options.Json && !command->Json)
    return run.Usage(std::string("'") + command->Name + "' has no --json");
  if (run.Options.Timeout && command->Run != Cmd_Discover && command->Run != Cmd_Probe && command->Run != Cmd_Update)
    return run.Usage(std::string("'") + command->Name + "' has no --timeout");
  if (run.Options.Update_Chosen && command->Run != Cmd_Update)
    return run.Usage(std::string("'") + command->Name + "' has no --firmware, --read-firmware, --configuration or --read-configuration");
  if ((run.Options.Range || run.Options.Rate) && command->Run != Cmd_Discover)
    return run.Usage(std::string("'") + command->Name + "' has no " + (run.Options.Range ? "--range" : "--rate"));
  if (run.Options.Jobs && command->Run != Cmd_Probe)
    return run.Usage(std::string("'") + command->Name + "' has no --jobs");

  // Messages in the chosen language: the built-in English texts overlaid by the
  // language file, as the window program does. A language that has no file is a
  // usage error here (the window falls back to English silently; a script that
  // asks for a language should learn that it did not get it).
  Apply_Install_Layout(run.Folders, Find_Install_Layout(program_folder));
  Fill_Text_Table(run.Texts);
  if (run.Options.Lang) {
    const std::vector<std::string> folders =
        run.Options.Lang_Dir.empty() ? Language_Folders(run.Folders) : std::vector<std::string>{run.Options.Lang_Dir};
    const std::string name = *run.Options.Lang + ".lng";
    std::string file = Is_Single_Folder_Name(*run.Options.Lang) ? Find_In_Folders(folders, name) : std::string();
    if (file.empty() || !Is_Regular_File(file))
      return run.Usage("no language file \"" + (file.empty() ? Join_Path(folders.front(), name) : file) + "\"");
    Load_Lang_File(run.Texts, file);
  }

  try {
    return command->Run(run, positional);
  } catch (const std::exception& e) {
    // Whatever a subcommand did not handle ends here, reported, never as a crash.
    err << "tessora-cli: " << e.what() << "\n";
    return kCli_File;
  }
}

std::string Json_String(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  auto hex4 = [&out](unsigned v) {
    static const char* digits = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(v >> shift) & 0xF];
  };
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || c == 0x7F) hex4(c);
          else out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // A well-formed UTF-8 sequence (no overlong forms, no surrogates, at most
    // U+10FFFF) is copied; anything else becomes U+FFFD, one byte at a time.
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    bool ok = len > 0 && c <= 0xF4 && c >= 0xC2 && i + len <= text.size();
    uint32_t cp = ok ? (c & (0xFF >> (len + 1))) : 0;
    for (size_t k = 1; ok && k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (ok) {
      const uint32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
      ok = cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out + "\"";
}

}  // namespace tessora
