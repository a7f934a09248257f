// tessora-cli set FOLDER NAME=VALUE...: whatever the arguments and whatever
// the folder's ParGen.xml holds, a refused set leaves the file byte-identical
// (or absent), and an accepted one writes exactly what the window would write
// for the values typed: the file reads back as those values and they pass
// the 28 rules.
//
// Input: segments separated by NUL bytes (no argument can hold one). The
// first segment is the folder's ParGen.xml (empty: there is none); every
// further segment is one argument after "set FOLDER".
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/Product.h"
#include "base/Workspace_State.h"
#include "base/Xml_File.h"  // Xml_File_Error
#include "cli/Cli.h"
#include "cli/Cli_Commands.h"
#include "fuzz/Fuzz_Support.h"
#include "fuzz/Fuzz_Targets.h"
#include "pargen/Controllo_Dati.h"

namespace tessora {

namespace {

std::vector<std::string> Segments(std::string_view bytes) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t end = bytes.find('\0', start);
    out.emplace_back(bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

// The arguments that tessora-cli takes for positional ones (the NAME=VALUE
// assignments), and whether --help or --version was asked for (either prints
// its text and sets nothing): the options as the command line reads them,
// "--" ending them.
std::vector<std::string> Positional(const std::vector<std::string>& args, bool& help) {
  std::vector<std::string> positional;
  help = false;
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_end || a.size() < 2 || a[0] != '-') {
      positional.push_back(a);
    } else if (a == "--") {
      options_end = true;
    } else if (a == "--help" || a == "-h" || a == "--version") {
      help = true;
    } else if (a == "--lang" || a == "--lang-dir" || a == "--timeout") {
      ++i;  // its value
    }
  }
  return positional;
}

}  // namespace

int Fuzz_Cli_Set(const uint8_t* data, size_t size) {
  const std::vector<std::string> segments = Segments(fuzz::As_Text(data, size));
  const std::string folder = fuzz::Scratch_Subfolder("cli_set") + "/Conf";
  // A configuration as new makes it (set writes into nothing else).
  fuzz::Scratch_Subfolder("cli_set/Conf");
  fuzz::Scratch_Subfolder("cli_set/Conf/bin");
  const std::string file = Join_Path(folder, kParGen_File_Name);
  fuzz::Remove_File(file);
  if (!segments[0].empty()) fuzz::Write_File(file, segments[0]);
  const std::optional<std::string> before = fuzz::Read_File(file);

  std::vector<std::string> args = {"set", folder};
  args.insert(args.end(), segments.begin() + 1, segments.end());
  std::ostringstream out, err;
  const int status = Run_Cli(args, out, err, fuzz::Scratch_Folder());
  const std::optional<std::string> after = fuzz::Read_File(file);

  // The call as a failure message names it, made only for a failure.
  const auto call = [&] {
    std::string text = "set";
    for (size_t i = 2; i < args.size(); ++i) text += " " + fuzz::Quoted(args[i]);
    return text + " (exit " + std::to_string(status) + ", " + fuzz::Quoted(err.str()) + ")";
  };
  if (status != kCli_Ok) {
    fuzz::Check_Lazily(before == after, [&] {
      return "a refused " + call() + " changed ParGen.xml to " + fuzz::Quoted(after.value_or("(none)"));
    });
    return 0;
  }
  bool help = false;
  const std::vector<std::string> assignments = Positional({args.begin() + 2, args.end()}, help);
  if (help) {
    fuzz::Check(before == after, "set --help or --version changed ParGen.xml");
    return 0;
  }

  // What the window's reader made of the old file, with the assignments applied in order.
  ParGen_Values expected = ParGen_Defaults();
  if (before) {
    const std::string old_file = file + ".old";
    fuzz::Write_File(old_file, *before);
    try {
      expected = Read_ParGen_File(old_file);
    } catch (const Xml_File_Error& e) {
      fuzz::Check_Lazily(false, [&] { return "an accepted " + call() + " started from an unreadable file: " + e.what(); });
    }
    fuzz::Remove_File(old_file);
  }
  for (const std::string& a : assignments) {
    const size_t eq = a.find('=');
    fuzz::Check_Lazily(eq != std::string::npos && eq > 0 && !Apply_Assignment(expected, a.substr(0, eq), a.substr(eq + 1)),
                       [&] { return "an accepted " + call() + " took the assignment " + fuzz::Quoted(a); });
  }

  fuzz::Check_Lazily(after.has_value(), [&] { return "an accepted " + call() + " wrote no ParGen.xml"; });
  fuzz::Check_Lazily(*after == ParGen_To_Xml(expected), [&] {
    return "an accepted " + call() + " wrote " + fuzz::Quoted(*after) + ", not the window's file of the values typed";
  });
  const ParGen_Values back = Read_ParGen_File(file);
  fuzz::Check_Lazily(back == expected,
                     [&] { return "the file written by an accepted " + call() + " reads back as other values"; });
  fuzz::Check_Lazily(Controllo_Dati(back).Ok(),
                     [&] { return "the values saved by an accepted " + call() + " break a rule"; });
  return 0;
}

}  // namespace tessora
