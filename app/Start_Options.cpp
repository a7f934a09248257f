/*
 * Turns the command line into one of four actions and answers it with text and an exit status.
 * Parsing runs from left to right and stops at the first help, version or refused argument, so
 * "--version --bogus" still prints the version. Recognised toolkit options are passed over without
 * checking their values. Answer_Start_Options then takes the result; its -1 means nothing was
 * printed and the start goes on.
 */
#include "app/Start_Options.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/Product.h"

namespace tessora {

namespace {

// The toolkit's options that take a value, then those that take none (one
// dash; the toolkit also takes them with two).
constexpr std::array<std::string_view, 16> kToolkit_Valued = {
    "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-qwindowicon",
    "-qwindowtitle", "-session", "-style", "-stylesheet", "-display", "-geometry", "-title", "-name",
    "-qmljsdebugger", "-visual"};
constexpr std::array<std::string_view, 6> kToolkit_Flags = {"-reverse", "-widgetcount", "-nograb",
                                                            "-dograb",  "-sync",        "-graphicssystem"};

constexpr const char* kUsage = "Usage: tessora [--help | --version]";

// "--style" as "-style"; "-style=fusion" as "-style".
std::string_view Toolkit_Name(std::string_view arg, bool& has_value) {
  // Dropping one dash lets both spellings match the one-dash tables. The result is a view into
  // arg, so it must not outlive the argument.
  if (arg.substr(0, 2) == "--") arg.remove_prefix(1);
  const size_t equals = arg.find('=');
  has_value = equals != std::string_view::npos;
  // With no "=", equals is npos and substr keeps the whole argument.
  return arg.substr(0, equals);
}

}  // namespace

Start_Options Parse_Start_Options(const std::vector<std::string>& args) {
  Start_Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.What = Start_Options::Action::Help;
      return options;
    }
    if (arg == "--version") {
      options.What = Start_Options::Action::Version;
      return options;
    }
    bool has_value = false;
    const std::string_view name = Toolkit_Name(arg, has_value);
    const bool valued = std::find(kToolkit_Valued.begin(), kToolkit_Valued.end(), name) != kToolkit_Valued.end();
    const bool flag = std::find(kToolkit_Flags.begin(), kToolkit_Flags.end(), name) != kToolkit_Flags.end();
    // A valued option needs "=" or a following argument: a final "-style" alone is refused. The
    // following argument is skipped unread, so "-style --help" ends as Run.
    if (arg.size() > 1 && arg[0] == '-' && valued && (has_value || i + 1 < args.size())) {
      if (!has_value) ++i;  // its value
      continue;
    }
    if (arg.size() > 1 && arg[0] == '-' && flag && !has_value) continue;
    // Also reached by an empty argument, a lone "-" and a flag given a value, such as "-sync=1".
    options.What = Start_Options::Action::Refuse;
    options.Refused = arg;
    return options;
  }
  return options;
}

int Answer_Start_Options(const Start_Options& options, std::ostream& out, std::ostream& err) {
  switch (options.What) {
    case Start_Options::Action::Run:
      return -1;
    case Start_Options::Action::Version:
      out << "tessora " << kSW_Version << "\n";
      break;
    case Start_Options::Action::Help:
      out << kUsage << "\n\n"
          << "The configurator of the " << kDevice_Code
          << " converter: its windows take no options.\n"
             "Configurations, languages and settings are kept beside the program or in\n"
             "the user's folders; tessora-cli does the same from the command line.\n\n"
             "  --help, -h   this text\n"
             "  --version    the program's version\n";
      break;
    case Start_Options::Action::Refuse:
      err << "tessora: " << (options.Refused.size() > 1 && options.Refused[0] == '-' ? "unknown option" : "unexpected argument")
          << " \"" << options.Refused << "\"\n"
          << kUsage << "\n";
      return kStart_Usage;
  }
  // Flushing first makes a failed write show in the stream's state, so lost output gives 1 instead
  // of kStart_Ok.
  out.flush();
  return out ? kStart_Ok : 1;
}

}  // namespace tessora
