#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace tessora {

// What the window program's command line asks for. The program has no options
// of its own besides --help and --version, which print and end without a
// display; the toolkit's own options (-platform, -style, -session... which a
// session manager passes on a restart) go on to the toolkit. Anything else is
// refused, before a window or the display is touched.
struct Start_Options {
  enum class Action { Run, Help, Version, Refuse };
  Action What = Action::Run;
  std::string Refused;  // the argument refused
};

Start_Options Parse_Start_Options(const std::vector<std::string>& args);

// Exit statuses of a start that ends at once.
inline constexpr int kStart_Ok = 0;
inline constexpr int kStart_Usage = 2;

// Prints what the options ask (help or version on `out`, a refusal with the
// usage line on `err`) and gives the exit status; -1 for Run.
int Answer_Start_Options(const Start_Options& options, std::ostream& out, std::ostream& err);

}  // namespace tessora
