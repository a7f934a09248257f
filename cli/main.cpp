// tessora-cli: configurations as code. Creates, edits, checks, compares and
// builds configurations without the window program (no display, no Qt).

#include <cerrno>
#include <csignal>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/Cli.h"
#include "cli/Cli_Net_Commands.h"
#include "cli/Cli_Output.h"
#include "cli/Cli_Update_Commands.h"
#include "platform/Icmp_Pinger.h"
#include "platform/Libmodbus_Prober.h"
#include "platform/Posix_Launcher.h"
#include "platform/Udp_Device_Finder.h"

namespace {

// The folder the program lies in (its LANGUAGE folder holds the language files).
std::string Program_Folder(const char* argv0) {
  std::string path;
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) path.assign(buf, static_cast<size_t>(n));
  else if (argv0) path = argv0;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard output must not lend its
  // number to a file this run writes.
  const bool output_closed = tessora::Open_Closed_Standard_Files();
  // A reader that goes away (tessora-cli build ... | head -1) must not end the
  // run half-way: the write fails, the work goes on, and the run says so.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  tessora::Udp_Device_Finder finder;
  tessora::Libmodbus_Prober prober;
  tessora::Set_Cli_Network(&finder, &prober);
  tessora::Icmp_Pinger pinger;
  tessora::Posix_Launcher launcher;
  tessora::Set_Cli_Update_Services(&pinger, &launcher, true);
  tessora::Set_Cli_Verify_Services(&finder, &prober);
  tessora::Cli_Output_Buffer output(STDOUT_FILENO, output_closed ? EBADF : 0);
  std::ostream out(&output);
  return tessora::Run_Cli(args, std::cin, out, std::cerr, Program_Folder(argc > 0 ? argv[0] : nullptr));
}
