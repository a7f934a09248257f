#pragma once
// Runs tessora-cli in-process (Run_Cli) or as the real program, and reads its output.

#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "image/Image_Test_Support.h"

namespace tessora::test {

struct Cli_Result {
  int Status = -1;
  std::string Out, Err;
  std::string All() const { return Out + Err; }
};

// One in-process run; `program_folder` is where the program would lie (its LANGUAGE folder).
inline Cli_Result Cli(const std::vector<std::string>& args, const std::string& program_folder = "/nonexistent") {
  std::ostringstream out, err;
  Cli_Result r;
  r.Status = Run_Cli(args, out, err, program_folder);
  r.Out = out.str();
  r.Err = err.str();
  return r;
}

inline std::string Shell_Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a shell command; stdout and stderr together in Out.
inline Cli_Result Shell(const std::string& command) {
  Cli_Result r;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.Out.append(buf, n);
  const int status = ::pclose(pipe);
  if (WIFEXITED(status)) r.Status = WEXITSTATUS(status);
  return r;
}

inline std::string Cli_Program() { return std::string(TESSORA_BIN_DIR) + "/tessora-cli"; }

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace tessora::test
